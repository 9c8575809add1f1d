/*
 * Shows a page in a text browser and reports its progress to a delegate. loadRequest() numbers the
 * load, fetches https addresses over the platform's client or reads a local file, and refuses
 * other schemes; the outcome goes through finish(), which posts it to the main queue. Callbacks
 * check the lifetime token and the load number, so results for a destroyed view or a superseded
 * load are dropped. The view counts as one load in progress from its first request until the
 * latest one finishes or the view is destroyed.
 */
#include "platform/host/qt/web_view.h"

#include <QFile>
#include <QScrollBar>
#include <QUrl>

#include "platform/application.h"
#include "platform/host/qt/qt_ui.h"
#include "platform/https_client.h"
#include "platform/platform.h"

namespace vantrel::qt {

namespace {

// The seconds a page may take, as the phone's web view waits.
constexpr double kLoadTimeoutSeconds = 60;

// A page is trusted exactly as the platform's standard evaluation decides.
class DefaultTrust : public SessionDelegate {
 public:
  void didReceiveChallenge(
      const AuthenticationChallenge& /*challenge*/,
      const std::function<void(ChallengeDisposition)>& completionHandler) override {
    completionHandler(ChallengeDisposition::PerformDefaultHandling);
  }
};

}  // namespace

WebWidget::WebWidget(QWidget* parent) : QTextBrowser(parent) {
  setFrameShape(QFrame::NoFrame);
  // Keeps QTextBrowser from navigating by itself; anchorClicked is still emitted, and followLink()
  // decides what happens.
  setOpenLinks(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

QtWebView::QtWebView(QtUi& ui, WebWidget* widget) : ViewImpl(ui, widget), widget_(widget) {
  QObject::connect(widget, &QTextBrowser::anchorClicked, widget,
                   [this](const QUrl& link) { followLink(link); });
}

QtWebView::~QtWebView() {
  // Balances the loadStarted() of a load that had not finished, as its callback will now find the
  // token expired.
  if (counted_) ViewBase::ui().loadEnded();
}

void QtWebView::followLink(const QUrl& link) {
  const QUrl target = QUrl(QString::fromStdString(url_)).resolved(link);
  // A link that differs from the current page only by its fragment scrolls without loading again.
  if (target.matches(QUrl(QString::fromStdString(url_)), QUrl::RemoveFragment) &&
      target.hasFragment()) {
    if (widget_) widget_->scrollToAnchor(target.fragment());
    return;
  }
  const QString scheme = target.scheme();
  if (scheme == "https" || scheme == "http" || scheme == "file") {
    loadRequest(target.toString(QUrl::FullyEncoded).toStdString());
    return;
  }
  Application& application = platform().application();
  const std::string address = target.toString(QUrl::FullyEncoded).toStdString();
  // Addresses with other schemes go to the application, if it says that it can open them.
  if (application.canOpenURL(address)) application.openURLWithOptions(address);
}

void QtWebView::loadRequest(const std::string& url) {
  url_ = url;
  const unsigned long long load = ++load_;
  // Overlapping requests count once: a second one started before the first ends leaves the count
  // alone, and the latest load ends it.
  if (!counted_) {
    counted_ = true;
    ViewBase::ui().loadStarted();
  }
  const std::weak_ptr<const void> alive = token();
  // Posted rather than called, so the delegate is not entered from within loadRequest(). A newer
  // request made before it runs suppresses it.
  ViewBase::ui().mainQueue().post([this, alive, load] {
    if (!alive.expired() && load == load_ && delegate_) delegate_->webViewDidStartLoad(*this);
  });
  const QUrl address(QString::fromStdString(url));
  const QString scheme = address.scheme();
  if (scheme == "https") {
    HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.timeoutSeconds = kLoadTimeoutSeconds;
    Queue& main = ViewBase::ui().mainQueue();
    platform().httpsClient().send(
        std::move(request), std::make_shared<DefaultTrust>(), &main,
        [this, alive, load](HttpResponse response) {
          if (alive.expired() || load != load_) return;
          if (response.transportError) {
            finish(load, false, QString(), *response.transportError);
            return;
          }
          // A response without a body is shown as an empty page.
          finish(load, true, QString::fromUtf8(response.body.value_or(std::string())), "");
        });
    return;
  }
  if (scheme == "http") {
    finish(load, false, QString(), kInsecureLoadRefused);
    return;
  }
  if (scheme != "file") {
    finish(load, false, QString(), kUnsupportedAddress);
    return;
  }
  QFile file(address.toLocalFile());
  if (file.open(QIODevice::ReadOnly))
    finish(load, true, QString::fromUtf8(file.readAll()), "");
  else
    finish(load, false, QString(), kFileNotFound);
}

void QtWebView::finish(unsigned long long load, bool ok, const QString& html,
                       const std::string& error) {
  const std::weak_ptr<const void> alive = token();
  ViewBase::ui().mainQueue().post([this, alive, load, ok, html, error] {
    if (alive.expired() || load != load_) return;
    if (counted_) {
      // The count is closed before the delegate is told, so a load started from within the
      // delegate's method is counted afresh.
      counted_ = false;
      ViewBase::ui().loadEnded();
    }
    if (ok && widget_) {
      widget_->setHtml(html);
      widget_->verticalScrollBar()->setValue(0);
    }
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
  // Cuts text of more than 60 bytes and adds three dots; newlines then become spaces to keep the
  // description on one line.
  if (text.size() > 60) text = text.substr(0, 60) + "...";
  for (char& c : text)
    if (c == '\n') c = ' ';
  return "WebView url=" + url_ + " \"" + text + "\"";
}

}  // namespace vantrel::qt
