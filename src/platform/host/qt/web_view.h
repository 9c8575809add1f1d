#pragma once

#include <QPointer>
#include <QTextBrowser>
#include <memory>
#include <string>

#include "platform/host/qt/view_impl.h"
#include "platform/ui/web_view.h"

namespace vantrel::qt {

// A web view ("WebView" or "QTextBrowser" in descriptions): shows HTML with the rich text of Qt
// (headings, paragraphs, lists, tables, links and the page's own style sheet as far as Qt's
// subset of CSS goes; no scripts).
class WebWidget : public QTextBrowser {
 public:
  explicit WebWidget(QWidget* parent = nullptr);
};

// Loads https addresses through the platform's HTTPS client, so that a page gets the same
// certificate verification (and extra CA) as the application's requests, and file addresses
// from disk. A page the server delivers is shown whatever its status. The load failures are
// reported as the phone's web view words them: the client's transport errors (no connection,
// time-out, TLS failure), a missing file, and plain http, which the phone's transport security
// refuses. A tapped link loads in the same view (another scheme is handed to the platform's
// opener). Only the last load started reports to the delegate.
class QtWebView : public ViewImpl<ui::WebView> {
 public:
  QtWebView(QtUi& ui, WebWidget* widget);
  ~QtWebView() override;
  void setDelegate(ui::WebViewDelegate* delegate) override { delegate_ = delegate; }
  void loadRequest(const std::string& url) override;
  std::string currentURL() const override { return url_; }
  std::string plainText() const override;
  std::string describe() const override;

 private:
  void finish(unsigned long long load, bool ok, const QString& html, const std::string& error);
  void followLink(const QUrl& link);

  QPointer<WebWidget> widget_;
  ui::WebViewDelegate* delegate_ = nullptr;
  std::string url_;
  unsigned long long load_ = 0;
  bool counted_ = false;
};

// The phone web view's texts of the failures this view reports itself.
inline constexpr const char* kInsecureLoadRefused =
    "The resource could not be loaded because the App Transport Security policy requires the "
    "use of a secure connection.";
inline constexpr const char* kFileNotFound = "The requested URL was not found on this server.";
inline constexpr const char* kUnsupportedAddress = "unsupported URL";

}  // namespace vantrel::qt
