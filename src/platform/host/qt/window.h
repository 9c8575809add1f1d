#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

#include "platform/ui/application_delegate.h"
#include "platform/ui/window.h"

namespace vantrel::qt {

class QtUi;

// Turns the window's activation and minimising into the application's lifecycle: active,
// inactive (after will-resign-active), background (after did-enter-background).
class LifecycleTracker {
 public:
  enum class State { Active, Inactive, Background };
  explicit LifecycleTracker(std::function<void(ui::LifecycleEvent)> deliver)
      : deliver_(std::move(deliver)) {}
  State state() const { return state_; }
  void resign();
  void enterBackground();
  void enterForeground();
  void becomeActive();

 private:
  std::function<void(ui::LifecycleEvent)> deliver_;
  State state_ = State::Active;
};

// The phone's screen as a top-level widget of a fixed size.
class PhoneWindow : public QWidget {
 public:
  PhoneWindow(LifecycleTracker& tracker, bool followWindowEvents);
  std::function<void()> onResize;

 protected:
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  LifecycleTracker& tracker_;
  bool follow_;
};

// The phone's status bar over everything: the carrier, the network activity indicator, the time
// in the middle and a battery, white over a dark colour, black over a light one. The colour is
// whatever the topmost view under the bar paints there: a navigation bar's strip, a presented
// screen's own background; a see-through layer (a dimmed alert) keeps the ink it covers.
class StatusBarWidget : public QWidget {
 public:
  explicit StatusBarWidget(QWidget* parent);
  bool networkActivity = false;
  // The time shown, "HH:MM".
  QString time;
  const QColor& ink() const { return ink_; }
  // Takes the ink for the colour now under the bar (painting does so first).
  void followColourUnderneath();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor ink_ = Qt::black;
};

class QtWindow : public ui::Window {
 public:
  explicit QtWindow(QtUi& ui);
  ~QtWindow() override;

  void setRootViewController(std::shared_ptr<ui::ViewController> root) override;
  ui::ViewController* rootViewController() const override { return root_.get(); }
  void makeKeyAndVisible() override;
  bool isVisible() const override { return widget_ && widget_->isVisible(); }

  QWidget* widget() const { return widget_; }
  LifecycleTracker& lifecycle() { return tracker_; }
  // Presented pages, bottom to top.
  void showPresented(ui::ViewController& page);
  void hidePresented(ui::ViewController& page);
  std::vector<ui::ViewController*> presented() const;
  // The network activity indicator in the status bar.
  void setNetworkActivityVisible(bool visible);
  bool isNetworkActivityVisible() const { return status_ && status_->networkActivity; }
  // The status bar's time: the platform clock's local time, "HH:MM" (so a driven run shows the
  // virtual time).
  std::string statusBarTime() const;
  // From now on the window is not painted on its screen, for a headless driver that sees it only
  // through grab() (which renders it there and then): a change then costs no painting. Call once
  // it is visible. The status bar's ink, which painting keeps, follows the screen at each
  // followScreen() instead, which the driver calls whenever it has handled events.
  void leaveUnpainted();
  void followScreen();

 private:
  void layout();
  // Shows the clock's time in the status bar and, in real time, again at the next minute.
  void showTime();

  QtUi& ui_;
  LifecycleTracker tracker_;
  QPointer<PhoneWindow> widget_;
  QPointer<StatusBarWidget> status_;
  std::shared_ptr<ui::ViewController> root_;
  std::vector<ui::Weak<ui::LayoutOwner>> presented_;
};

}  // namespace vantrel::qt
