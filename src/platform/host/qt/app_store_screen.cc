/*
 * Shows a store page built from an address and the application's own bundle. The constructor
 * reduces the address to a page kind and an identifier, and viewDidLoad later fills the labels
 * from those two, the configuration and the bundle's info.
 */
#include "platform/host/qt/app_store_screen.h"

#include <cctype>

#include "platform/host/host_bundle.h"

namespace vantrel::qt {

namespace {

// The digits that follow `marker` in `address`, "" when it has none.
std::string digitsAfter(const std::string& address, const std::string& marker) {
  // Looks only after the first occurrence of the marker: ".../app/id123?mt=8" with "/app/id" gives
  // "123".
  const std::size_t at = address.find(marker);
  if (at == std::string::npos) return "";
  std::string digits;
  for (std::size_t i = at + marker.size();
       i < address.size() && std::isdigit(static_cast<unsigned char>(address[i])); ++i)
    digits += address[i];
  return digits;
}

}  // namespace

AppStoreScreen::AppStoreScreen(QtUi& ui, const HostBundle& bundle, AppConfig config,
                               std::string address)
    : OtherApplicationScreen(ui, bundle, "AppStoreScreen"), config_(std::move(config)) {
  review_ = address.find("viewContentsUserReviews") != std::string::npos;
  // The page kind must be known first, as the identifier follows a different marker in each kind
  // of address.
  identifier_ = review_ ? digitsAfter(address, "id=") : digitsAfter(address, "/app/id");
}

void AppStoreScreen::viewDidLoad() {
  OtherApplicationScreen::viewDidLoad();
  place("storeTitle", 16, 56, 16, 36);
  place("appName", 108, 112, 16, 28);
  place("appDetail", 108, 144, 16, 22);
  setLabel("storeTitle", systemText(review_ ? "STORE_REVIEWS" : "STORE_TITLE"));
  // An empty identifier is refused on its own, or it would match an empty configured one.
  if (identifier_.empty() || identifier_ != config_.storeIdentifier) {
    if (ui::View* icon = view().viewNamed("appIcon")) icon->setHidden(true);
    setLabel("appName", systemText("STORE_UNKNOWN", identifier_));
    // With the icon hidden, the name starts at 16 like the title instead of 108.
    place("appName", 16, 112, 16, 28);
    setLabel("appDetail", "");
    return;
  }
  const Value info = bundle_.infoDictionary();
  const std::optional<std::string_view> name = info["CFBundleDisplayName"].asString();
  const std::optional<std::string_view> version = info["CFBundleShortVersionString"].asString();
  setLabel("appName", std::string(name.value_or("")));
  setLabel("appDetail", review_ ? systemText("STORE_RATE")
                                : systemText("STORE_VERSION", std::string(version.value_or(""))));
}

}  // namespace vantrel::qt
