#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/host/qt/animator.h"
#include "platform/image.h"
#include "platform/queue.h"
#include "platform/ui/application_delegate.h"
#include "platform/ui/controller_registry.h"
#include "platform/ui/ui_factory.h"

namespace vantrel::qt {

class PhoneWindow;
class QtWindow;
class ViewBase;

struct QtUiOptions {
  // The resources directory: descriptions NAME.ui and images/NAME.png.
  std::filesystem::path resources;
  // Width of the simulated screen in points; its height follows the phone of that width.
  double screenWidth = 375;
  // Headless (driving and tests): nothing opens outside the process (the mail composer's Send).
  bool headless = false;
  // Whether the mail composer can send; nothing: ask the desktop whether it has a handler for
  // mailto addresses (xdg-mime).
  std::optional<bool> canSendMail;
};

// The Qt 6 Widgets implementation of the UI factory. Requires a QApplication; main thread only.
// Time (animations, fades, the toast) runs on the given main queue and clock, so the host works
// on Qt's event loop in real time as well as on a ManualLoop in virtual time.
class QtUi : public UiFactory {
 public:
  QtUi(Queue& mainQueue, Clock& clock, QtUiOptions options);
  ~QtUi() override;

  // UiFactory.
  ui::ControllerRegistry& controllers() override { return registry_; }
  std::unique_ptr<ui::View> makeView() override;
  std::unique_ptr<ui::Label> makeLabel() override;
  std::unique_ptr<ui::Button> makeButton(ui::ButtonType type) override;
  std::unique_ptr<ui::Switch> makeSwitch() override;
  std::unique_ptr<ui::ImageView> makeImageView() override;
  std::unique_ptr<ui::WebView> makeWebView() override;
  std::unique_ptr<ui::View> loadLayout(const std::string& name, ui::LayoutOwner& owner) override;
  std::unique_ptr<ui::NavigationContainerView> makeNavigationContainerView() override;
  std::unique_ptr<ui::TabContainerView> makeTabContainerView() override;
  std::unique_ptr<ui::View> makeAlertView(ui::AlertController& alert) override;
  std::unique_ptr<ui::View> makeMailComposeView(ui::MailComposeViewController& composer) override;
  std::unique_ptr<ui::View> makeActivityView(ui::ActivityViewController& sheet) override;
  std::unique_ptr<ui::Window> makeWindow() override;
  std::shared_ptr<ui::ViewController> instantiateInitialViewController(
      const std::string& name) override;
  void showPresented(ui::ViewController& page, bool animated) override;
  void hidePresented(ui::ViewController& page, bool animated) override;
  void animate(double duration, std::function<void()> animations,
               std::function<void(bool finished)> completion) override;
  void showProgressIndicator(ui::View& view, const std::string& label, bool animated) override;
  bool hideProgressIndicator(ui::View& view, bool animated) override;
  void showToast(ui::View& view, const std::string& message, double seconds) override;
  void showToast(ui::View& view, const std::string& message, const ui::ToastStyle& style) override;
  bool canSendMail() override;
  // Overrides the answer of canSendMail() (nothing: ask the desktop).
  void setCanSendMail(std::optional<bool> can) { options_.canSendMail = can; }
  ui::Player* attachPlayer(ui::View& view, const std::filesystem::path& file,
                           const ui::Rect& frame) override;

  // Loads a description for `owner` without calling awakeFromNib (table cells). Null when
  // missing or unreadable.
  std::unique_ptr<ui::View> loadDescription(const std::string& name, ui::LayoutOwner* owner);

  // Host services for the adapters.
  Queue& mainQueue() { return mainQueue_; }
  Clock& clock() { return clock_; }
  Animator& animator() { return animator_; }
  const QtUiOptions& options() const { return options_; }
  QPixmap pixmap(const Image& image);
  // Removes a view from its superview: its handles expire now, the widget goes at the end of
  // the current main-queue task.
  void removeView(ViewBase& view);
  // Destroys a widget at the end of the current main-queue task (expiring its views now).
  void destroyLater(QWidget* widget);
  bool isInWindow(const QWidget* widget) const;

  // The window made last by makeWindow() (the application's), or null.
  QtWindow* window() const { return window_; }
  void windowGone(QtWindow* window);
  // Receives the lifecycle events of the window (activation, minimising) and of the driver.
  void setLifecycleHandler(std::function<void(ui::LifecycleEvent)> handler) {
    lifecycleHandler_ = std::move(handler);
  }
  void deliverLifecycle(ui::LifecycleEvent event);
  // Web views with a load in flight.
  int loadsInFlight() const { return loadsInFlight_; }
  void loadStarted() { ++loadsInFlight_; }
  void loadEnded() { --loadsInFlight_; }

  // The height of the simulated screen: 568 points up to a width of 320, 667 up to 375, 736 up
  // to 414, 1024 up to 768, else 1366.
  double screenHeight() const;

 private:
  Queue& mainQueue_;
  Clock& clock_;
  QtUiOptions options_;
  ui::ControllerRegistry registry_;
  Animator animator_;
  std::map<std::string, QPixmap> namedPixmaps_;
  QtWindow* window_ = nullptr;
  std::function<void(ui::LifecycleEvent)> lifecycleHandler_;
  int loadsInFlight_ = 0;
};

}  // namespace vantrel::qt
