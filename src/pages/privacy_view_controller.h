#pragma once

#include <string>

#include "platform/ui/web_view.h"
#include "shell/second_page_controller.h"

namespace vantrel {

// The privacy page: a web view over the whole page showing the server's privacy page,
// "https://SERVER/ad/NAME.html" (NAME the text of "PRVC_NO1"), fetched with the requests'
// certificate verification. When the web view reports that a load failed, the page shows the
// local copy among the resources (NAME.html); when that fails too, it stops and leaves the web
// view as it is. A page the server delivers, whatever its status, is shown. Main queue only.
class PrivacyViewController : public SecondPageController, public ui::WebViewDelegate {
 public:
  void viewDidLoad() override;

  void webViewDidStartLoad(ui::WebView& webView) override;
  void webViewDidFinishLoad(ui::WebView& webView) override;
  void didFailLoadWithError(ui::WebView& webView, const std::string& error) override;
  // Loads the local copy into the web view.
  void loadLocalHtml(ui::WebView& webView);

  // The server page's address for the configured server host.
  static std::string privacyAddress();

 private:
  bool loadingLocalCopy_ = false;
};

}  // namespace vantrel
