#pragma once

#include <QPointer>
#include <QTextBrowser>

#include "platform/host/qt/view_impl.h"
#include "platform/ui/web_view.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace vantrel::qt {

// A web view ("WebView" or "QTextBrowser" in descriptions): shows the HTML of an http(s) or
// file address with the rich text of Qt (no scripts).
class WebWidget : public QTextBrowser {
 public:
  explicit WebWidget(QWidget* parent = nullptr);
};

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
  void cancelReply();

  QPointer<WebWidget> widget_;
  ui::WebViewDelegate* delegate_ = nullptr;
  std::string url_;
  unsigned long long load_ = 0;
  QNetworkAccessManager* network_ = nullptr;
  QPointer<QNetworkReply> reply_;
  bool counted_ = false;
};

}  // namespace vantrel::qt
