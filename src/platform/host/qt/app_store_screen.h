#pragma once

#include <string>

#include "platform/app_config.h"
#include "platform/host/qt/other_app_screen.h"

namespace vantrel::qt {

// The store's screen for one of its addresses: an application's page (its name and version) or,
// for a review address ("...viewContentsUserReviews?id=N..."), its review page. Only this
// application is in the store (the configured store identifier); any other identifier shows
// that there is no such application. Main queue only.
class AppStoreScreen : public OtherApplicationScreen {
 public:
  AppStoreScreen(QtUi& ui, const HostBundle& bundle, AppConfig config, std::string address);

  void viewDidLoad() override;

  // The page the address asks for, and the store identifier it names ("" when none).
  bool isReviewPage() const { return review_; }
  const std::string& storeIdentifier() const { return identifier_; }

 private:
  const AppConfig config_;
  bool review_ = false;
  std::string identifier_;
};

}  // namespace vantrel::qt
