#include "pages/privacy_view_controller.h"

#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>

#include "platform/bundle.h"
#include "platform/platform.h"
#include "platform/ui/ui_factory.h"

namespace vantrel {

namespace {

// One path component: everything but letters, digits and - . _ ~ is percent-encoded, so that the
// localized name can neither leave "/ad/" nor start a query.
std::string percentEncodePathComponent(const std::string& text) {
  std::string encoded;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      encoded += char(c);
    } else {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", c);
      encoded += escape;
    }
  }
  return encoded;
}

std::string fileAddress(const std::filesystem::path& path) {
  return "file://" + path.string();
}

}  // namespace

std::string PrivacyViewController::privacyAddress() {
  return "https://" + platform().config().serverHost + "/ad/" +
         percentEncodePathComponent(L("PRVC_NO1") + ".html");
}

void PrivacyViewController::viewDidLoad() {
  SecondPageController::viewDidLoad();
  navigationItem().setTitle(L("PRVC_NO0"));
  std::unique_ptr<ui::WebView> webView = ui::factory().makeWebView();
  webView->setFrame(view().bounds());
  webView->setAutoresizingMask(ui::kFlexibleWidth | ui::kFlexibleHeight);
  webView->setDelegate(this);
  webView->loadRequest(privacyAddress());
  view().addSubview(std::move(webView));
}

void PrivacyViewController::webViewDidStartLoad(ui::WebView& /*webView*/) {}

void PrivacyViewController::webViewDidFinishLoad(ui::WebView& /*webView*/) {}

void PrivacyViewController::didFailLoadWithError(ui::WebView& webView,
                                                 const std::string& /*error*/) {
  // Loading the local copy again after it failed would fail the same way, without end.
  if (loadingLocalCopy_) return;
  loadLocalHtml(webView);
}

void PrivacyViewController::loadLocalHtml(ui::WebView& webView) {
  loadingLocalCopy_ = true;
  const std::optional<std::filesystem::path> copy =
      platform().bundle().pathForResource(L("PRVC_NO1"), "html");
  if (copy) webView.loadRequest(fileAddress(*copy));
}

}  // namespace vantrel
