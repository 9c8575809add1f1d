#include "platform/host/qt/web_view.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include "platform/host/qt/qt_ui.h"

namespace vantrel::qt {

WebWidget::WebWidget(QWidget* parent) : QTextBrowser(parent) {
  setFrameShape(QFrame::NoFrame);
  setOpenLinks(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

QtWebView::QtWebView(QtUi& ui, WebWidget* widget) : ViewImpl(ui, widget), widget_(widget) {}

QtWebView::~QtWebView() {
  cancelReply();
  if (counted_) ViewBase::ui().loadEnded();
}

void QtWebView::cancelReply() {
  if (reply_) {
    reply_->disconnect();
    reply_->abort();
    reply_->deleteLater();
  }
  reply_.clear();
}

void QtWebView::loadRequest(const std::string& url) {
  cancelReply();
  url_ = url;
  const unsigned long long load = ++load_;
  if (!counted_) {
    counted_ = true;
    ViewBase::ui().loadStarted();
  }
  const std::weak_ptr<const void> alive = token();
  ViewBase::ui().mainQueue().post([this, alive, load] {
    if (!alive.expired() && load == load_ && delegate_) delegate_->webViewDidStartLoad(*this);
  });
  const QUrl address(QString::fromStdString(url));
  if (address.scheme() == "http" || address.scheme() == "https") {
    if (!network_) network_ = new QNetworkAccessManager(widget_);
    QNetworkRequest request(address);
    request.setTransferTimeout(15000);
    reply_ = network_->get(request);
    QNetworkReply* reply = reply_;
    QObject::connect(reply, &QNetworkReply::finished, widget_, [this, reply, load] {
      reply->deleteLater();
      if (load != load_) return;
      reply_.clear();
      // Any page the server delivered counts, whatever its status.
      const bool delivered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
      const QString html = QString::fromUtf8(reply->readAll());
      finish(load, delivered, html, reply->errorString().toStdString());
    });
    return;
  }
  QFile file(address.isLocalFile() ? address.toLocalFile() : QString::fromStdString(url));
  if (file.open(QIODevice::ReadOnly))
    finish(load, true, QString::fromUtf8(file.readAll()), "");
  else
    finish(load, false, QString(), "The file could not be read.");
}

void QtWebView::finish(unsigned long long load, bool ok, const QString& html,
                       const std::string& error) {
  const std::weak_ptr<const void> alive = token();
  ViewBase::ui().mainQueue().post([this, alive, load, ok, html, error] {
    if (alive.expired() || load != load_) return;
    if (counted_) {
      counted_ = false;
      ViewBase::ui().loadEnded();
    }
    if (ok && widget_) widget_->setHtml(html);
    if (!delegate_) return;
    if (ok)
      delegate_->webViewDidFinishLoad(*this);
    else
      delegate_->didFailLoadWithError(*this, error);
  });
}

std::string QtWebView::plainText() const {
  return widget_ ? widget_->toPlainText().toStdString() : "";
}

std::string QtWebView::describe() const {
  std::string text = plainText();
  if (text.size() > 60) text = text.substr(0, 60) + "...";
  for (char& c : text)
    if (c == '\n') c = ' ';
  return "WebView url=" + url_ + " \"" + text + "\"";
}

}  // namespace vantrel::qt
