/*
 * Shows the application's pages in a fixed-size phone screen with a status bar on top, and turns
 * the desktop window's events into lifecycle events. QtWindow owns the top-level widget and holds
 * the root page, while presented pages are held weakly, bottom to top. Changes to the pages end in
 * layout(), which sizes them to the screen and restores the stacking with the bar above them.
 * Activation and minimising go from PhoneWindow to the tracker, which fills in skipped steps so
 * that events arrive in order.
 */
#include "platform/host/qt/window.h"

#include <QEvent>
#include <QPainter>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <ctime>
#include <optional>

#include "platform/host/qt/containers.h"
#include "platform/host/qt/qt_ui.h"
#include "platform/host/qt/view_base.h"
#include "platform/ui/view_controller.h"

namespace vantrel::qt {

// Acts from Active alone, so repeated calls deliver one event. The state changes before the
// delivery, so a handler that asks for it sees the new one.
void LifecycleTracker::resign() {
  if (state_ != State::Active) return;
  state_ = State::Inactive;
  deliver_(ui::LifecycleEvent::WillResignActive);
}

void LifecycleTracker::enterBackground() {
  // Leaving the foreground passes through Inactive: from Active this delivers WillResignActive and
  // then DidEnterBackground. The check afterwards stops a second background event when already
  // there.
  resign();
  if (state_ != State::Inactive) return;
  state_ = State::Background;
  deliver_(ui::LifecycleEvent::DidEnterBackground);
}

void LifecycleTracker::enterForeground() {
  if (state_ != State::Background) return;
  // Coming back stops at Inactive; becomeActive() makes the last step.
  state_ = State::Inactive;
  deliver_(ui::LifecycleEvent::WillEnterForeground);
}

void LifecycleTracker::becomeActive() {
  // Activation may arrive before the restore is reported. From Background this delivers
  // WillEnterForeground first, then DidBecomeActive; from Inactive it does nothing here.
  enterForeground();
  if (state_ != State::Inactive) return;
  state_ = State::Active;
  deliver_(ui::LifecycleEvent::DidBecomeActive);
}

PhoneWindow::PhoneWindow(LifecycleTracker& tracker, bool followWindowEvents)
    : tracker_(tracker), follow_(followWindowEvents) {
  setProperty("vantrelWindow", true);
  setWindowTitle("Vantrel Pro");
}

void PhoneWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The constructor of QtWindow passes false when headless, so there the desktop's focus changes
  // don't touch the lifecycle.
  if (!follow_) return;
  if (event->type() == QEvent::WindowStateChange) {
    if (isMinimized())
      tracker_.enterBackground();
    else
      tracker_.enterForeground();
  } else if (event->type() == QEvent::ActivationChange) {
    if (isActiveWindow())
      tracker_.becomeActive();
    else if (!isMinimized())
      tracker_.resign();
  }
}

void PhoneWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (onResize) onResize();
}

void PhoneWindow::paintEvent(QPaintEvent* /*event*/) {
  QPainter(this).fillRect(rect(), Qt::white);
}

StatusBarWidget::StatusBarWidget(QWidget* parent) : QWidget(parent) {
  setObjectName("statusBar");
  // Lets taps through to the page below, and makes childAt skip the bar, which colourUnder depends
  // on.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

namespace {

// The colour painted under `point` of `window` by the topmost view there that paints one; none
// when that view is see-through.
std::optional<QColor> colourUnder(QWidget& window, QPoint point) {
  // childAt passes over the status bar itself, which lets mouse events through.
  for (QWidget* w = window.childAt(point); w && w != &window; w = w->parentWidget()) {
    // Walks from the deepest child towards the window, so the nearest view with a colour decides.
    // A container answers at once, with white when it has no strip colour.
    if (auto* container = dynamic_cast<const ContainerWidget*>(w))
      return container->statusStrip.value_or(QColor(Qt::white));
    if (const ViewAnchor* anchor = anchorOf(w); anchor && anchor->style.background) {
      // Below half opacity the layer doesn't settle the colour, and the caller keeps its present
      // ink.
      if (anchor->style.background->alpha < 0.5) return std::nullopt;
      return toQColor(*anchor->style.background);
    }
  }
  // No view on the way paints a colour, so what shows is the white that PhoneWindow fills in.
  return QColor(Qt::white);
}

}  // namespace

void StatusBarWidget::followColourUnderneath() {
  QWidget* window = parentWidget();
  if (!window) return;
  const std::optional<QColor> under = colourUnder(*window, geometry().center());
  if (!under) return;
  // Weighted brightness from 0 to 1. The blue (0, 122, 255) gives about 0.28 + 0.11 = 0.39, which
  // is under 0.6 and gets white ink.
  const bool dark = 0.299 * under->redF() + 0.587 * under->greenF() + 0.114 * under->blueF() < 0.6;
  ink_ = dark ? QColor(Qt::white) : QColor(Qt::black);
}

void StatusBarWidget::paintEvent(QPaintEvent* /*event*/) {
  // Must come before the drawing, as all of it uses ink_.
  followColourUnderneath();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QFont font = painter.font();
  font.setPixelSize(12);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(ink_);
  painter.drawText(QRect(8, 0, 120, height()), Qt::AlignLeft | Qt::AlignVCenter, "Vantrel");
  painter.drawText(rect(), Qt::AlignCenter, time);
  if (networkActivity) {
    // A small spinner after the carrier's name.
    const QPointF centre(76, height() / 2.0);
    for (int i = 0; i < 8; ++i) {
      painter.save();
      painter.translate(centre);
      painter.rotate(i * 45.0);
      QColor spoke = ink_;
      // The opacity climbs from 80 to 234 around the circle, so the spokes look like a fading
      // trail.
      spoke.setAlpha(80 + i * 22);
      painter.setPen(QPen(spoke, 1.5, Qt::SolidLine, Qt::RoundCap));
      painter.drawLine(QPointF(0, -3), QPointF(0, -6));
      painter.restore();
    }
  }
  const QRectF battery(width() - 34, 6, 24, 10);
  painter.setPen(QPen(ink_, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(battery, 2.5, 2.5);
  painter.fillRect(battery.adjusted(2, 2, -2, -2), ink_);
  // The battery's small cap, one point to the right of the body and centred on its height.
  painter.fillRect(QRectF(battery.right() + 1, 9, 2, 4), ink_);
}

QtWindow::QtWindow(QtUi& ui)
    : ui_(ui),
      tracker_([&ui](ui::LifecycleEvent event) { ui.deliverLifecycle(event); }),
      widget_(new PhoneWindow(tracker_, !ui.options().headless)) {
  const int width = int(std::lround(ui.options().screenWidth));
  widget_->setFixedSize(width, int(std::lround(ui.screenHeight())));
  widget_->onResize = [this] { layout(); };
  status_ = new StatusBarWidget(widget_);
  status_->setGeometry(0, 0, width, 20);
  showTime();
}

std::string QtWindow::statusBarTime() const {
  // floor keeps whole seconds right for fractional times. The text takes six bytes with its
  // terminator, so the buffer of eight is enough.
  const std::time_t seconds = std::time_t(std::floor(ui_.clock().now().secondsSince1970));
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[8];
  std::strftime(text, sizeof text, "%H:%M", &local);
  return text;
}

void QtWindow::showTime() {
  if (!status_) return;
  status_->time = QString::fromStdString(statusBarTime());
  status_->update();
  // Headless, the bar is only looked at (shot, dump), which reads the clock then.
  if (ui_.options().headless) return;
  const double now = ui_.clock().now().secondsSince1970;
  QPointer<StatusBarWidget> alive(status_);
  // Waits for the next full minute: at 125 seconds the remainder is 5 and the wait is 55. The
  // status bar dies with the window, so the guarded pointer also keeps the callback from using a
  // deleted QtWindow.
  ui_.mainQueue().postAfter(60 - std::fmod(now, 60), [this, alive] {
    if (alive) showTime();
  });
}

void QtWindow::setNetworkActivityVisible(bool visible) {
  if (!status_) return;
  status_->networkActivity = visible;
  status_->update();
}

namespace {

// Drops what would paint a window on its screen: the exposure and the update requests.
class PaintingFilter : public QObject {
 public:
  using QObject::QObject;
  // Returning true swallows the event before the native window handles it; other events pass.
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    return event->type() == QEvent::Expose || event->type() == QEvent::UpdateRequest;
  }
};

}  // namespace

void QtWindow::leaveUnpainted() {
  QWindow* handle = widget_ ? widget_->windowHandle() : nullptr;
  // The filter is a child of the widget and is deleted with it. A widget that hasn't been shown
  // may have no native window yet, and then nothing is installed.
  if (handle) handle->installEventFilter(new PaintingFilter(widget_));
}

void QtWindow::followScreen() {
  if (status_) status_->followColourUnderneath();
}

QtWindow::~QtWindow() {
  // The pages (and their views) go before the window that shows them.
  presented_.clear();
  root_.reset();
  ui_.windowGone(this);
  // Deletes the status bar too, as its child. The guarded pointer is null if Qt has already
  // deleted the widget, and deleting null does nothing.
  delete widget_.data();
}

void QtWindow::setRootViewController(std::shared_ptr<ui::ViewController> root) {
  // The old view leaves the window before its controller may be released by the assignment.
  // isViewLoaded() avoids loading a view just to remove it.
  if (root_ && root_->isViewLoaded())
    if (auto* old = dynamic_cast<ViewBase*>(&root_->view())) old->takeBack();
  root_ = std::move(root);
  // Before the window is visible the page is merely stored; makeKeyAndVisible() puts it in.
  if (widget_ && widget_->isVisible() && root_) {
    if (auto* base = dynamic_cast<ViewBase*>(&root_->view())) base->showIn(widget_);
    layout();
  }
}

void QtWindow::makeKeyAndVisible() {
  if (!widget_) return;
  widget_->show();
  if (!root_) return;
  ui::View& view = root_->view();
  // The appearance calls bracket the work: begin before the view enters the window, end once it is
  // there and has its size.
  ui::ViewController::beginAppearance(*root_, true, false);
  if (auto* base = dynamic_cast<ViewBase*>(&view)) base->showIn(widget_);
  layout();
  ui::ViewController::endAppearance(*root_, true, false);
}

void QtWindow::showPresented(ui::ViewController& page) {
  auto* base = dynamic_cast<ViewBase*>(&page.view());
  if (!base || !widget_) return;
  presented_.push_back(ui::Weak<ui::LayoutOwner>(&page));
  base->showIn(widget_);
  layout();
}

void QtWindow::hidePresented(ui::ViewController& page) {
  // Also clears entries whose page has been destroyed, since weak references don't remove
  // themselves.
  std::erase_if(presented_,
                [&](const ui::Weak<ui::LayoutOwner>& p) { return !p || p.get() == &page; });
  if (page.isViewLoaded())
    if (auto* base = dynamic_cast<ViewBase*>(&page.view())) base->takeBack();
}

// Skips pages that have gone, so callers get live pointers in stacking order. They are borrowed
// and shouldn't be kept.
std::vector<ui::ViewController*> QtWindow::presented() const {
  std::vector<ui::ViewController*> pages;
  for (const auto& p : presented_)
    if (auto* page = dynamic_cast<ui::ViewController*>(p.get())) pages.push_back(page);
  return pages;
}

void QtWindow::layout() {
  if (!widget_) return;
  const QRect screen = widget_->rect();
  if (root_ && root_->isViewLoaded())
    if (auto* base = dynamic_cast<ViewBase*>(&root_->view()))
      if (base->widget()) base->widget()->setGeometry(screen);
  for (ui::ViewController* page : presented())
    if (auto* base = dynamic_cast<ViewBase*>(&page->view()))
      if (QWidget* w = base->widget()) {
        w->setGeometry(screen);
        // Raising in list order leaves the page presented last on top; the status bar is raised
        // after them all.
        w->raise();
      }
  if (status_) {
    status_->setGeometry(0, 0, screen.width(), 20);
    status_->raise();
  }
}

}  // namespace vantrel::qt
