#pragma once

#include <string>

#include "platform/ui/view.h"

namespace vantrel::ui {

class WebView;

// Not owned by the web view; must outlive it or be unset.
class WebViewDelegate {
 public:
  virtual ~WebViewDelegate() = default;
  virtual void webViewDidStartLoad(WebView& /*webView*/) {}
  virtual void webViewDidFinishLoad(WebView& /*webView*/) {}
  // The load failed before a page arrived (no connection, unreachable server, missing file). A
  // page that the server delivers, whatever its status, is no failure.
  virtual void didFailLoadWithError(WebView& /*webView*/, const std::string& /*error*/) {}
};

// Shows an HTML page from an http(s) or file address. Loading is asynchronous; the delegate's
// calls arrive on the main queue. Main queue only.
class WebView : public View {
 public:
  virtual void setDelegate(WebViewDelegate* delegate) = 0;
  // Starts loading the address, replacing any load in progress.
  virtual void loadRequest(const std::string& url) = 0;
  // The address of the last load started; empty before any.
  virtual std::string currentURL() const = 0;
  // The text of the page shown (for tests and the headless dump).
  virtual std::string plainText() const = 0;
};

}  // namespace vantrel::ui
