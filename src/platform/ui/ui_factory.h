#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/bars.h"
#include "platform/ui/controller_registry.h"
#include "platform/ui/controls.h"
#include "platform/ui/geometry.h"
#include "platform/ui/player.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view.h"
#include "platform/ui/web_view.h"
#include "platform/ui/window.h"

namespace vantrel {

namespace ui {

// How a toast shows: centred horizontally, its lower edge `bottomInset` points above the bottom
// of the view it is shown over; it fades in over `fadeIn` seconds (easing out), stays `visible`
// seconds, fades out over `fadeOut` seconds (easing in) and goes.
struct ToastStyle {
  double bottomInset = 80;
  double fadeIn = 0.3;
  double visible = 2;
  double fadeOut = 0.3;
};

class ActivityViewController;
class AlertController;
class MailComposeViewController;
}  // namespace ui

// The UI facilities of a platform with a screen (Platform::ui()). Everything runs on the main
// queue; all durations (animations, fades, toasts) run on the platform clock, so they are virtual
// in tests and in headless driving.
//
// Interface descriptions are resources named NAME (the host reads Qt Designer files NAME.ui):
// views carry their tag in the dynamic property `tag`, controls their action in `action`
// (layout_owner.h), page descriptions their segues in `segues` (view_controller.h).
// (In namespace vantrel, as Platform::ui() declares it; the rest of the UI layer is in
// vantrel::ui.)
class UiFactory {
 public:
  using ActivityViewController = ui::ActivityViewController;
  using AlertController = ui::AlertController;
  using MailComposeViewController = ui::MailComposeViewController;
  using ButtonType = ui::ButtonType;
  using ControllerRegistry = ui::ControllerRegistry;
  using ImageView = ui::ImageView;
  using Label = ui::Label;
  using Button = ui::Button;
  using Switch = ui::Switch;
  using View = ui::View;
  using WebView = ui::WebView;
  using LayoutOwner = ui::LayoutOwner;
  using NavigationContainerView = ui::NavigationContainerView;
  using TabContainerView = ui::TabContainerView;
  using Window = ui::Window;
  using ViewController = ui::ViewController;
  using Player = ui::Player;
  using Rect = ui::Rect;

  virtual ~UiFactory() = default;

  virtual ControllerRegistry& controllers() = 0;

  // Views made in code, owned by the caller until added to a superview.
  virtual std::unique_ptr<View> makeView() = 0;
  virtual std::unique_ptr<Label> makeLabel() = 0;
  virtual std::unique_ptr<Button> makeButton(ButtonType type) = 0;
  virtual std::unique_ptr<Switch> makeSwitch() = 0;
  virtual std::unique_ptr<ImageView> makeImageView() = 0;
  virtual std::unique_ptr<WebView> makeWebView() = 0;

  // Loads description `name` with `owner` receiving its actions, then calls
  // owner.awakeFromNib(). Returns its top-level view; null when the description is missing or
  // unreadable (the owner is then not called).
  virtual std::unique_ptr<View> loadLayout(const std::string& name, LayoutOwner& owner) = 0;

  // The views of the containers and of the presented pages.
  virtual std::unique_ptr<NavigationContainerView> makeNavigationContainerView() = 0;
  virtual std::unique_ptr<TabContainerView> makeTabContainerView() = 0;
  virtual std::unique_ptr<View> makeAlertView(AlertController& alert) = 0;
  virtual std::unique_ptr<View> makeMailComposeView(MailComposeViewController& composer) = 0;
  virtual std::unique_ptr<View> makeActivityView(ActivityViewController& sheet) = 0;

  virtual std::unique_ptr<Window> makeWindow() = 0;
  // The initial page of the main description `name` (the tab container with its navigation
  // stacks and root pages, made through controllers()); null when missing or unreadable.
  virtual std::shared_ptr<ViewController> instantiateInitialViewController(
      const std::string& name) = 0;

  // Shows / hides a presented page's view over the window (ViewController::present/dismiss).
  virtual void showPresented(ViewController& page, bool animated) = 0;
  virtual void hidePresented(ViewController& page, bool animated) = 0;

  // Runs `animations` (frame, alpha and hidden changes made in it are animated over `duration`
  // seconds), then `completion` with true once the duration has passed. Either may be empty.
  virtual void animate(double duration, std::function<void()> animations,
                       std::function<void(bool finished)> completion) = 0;

  // The progress indicator: covers `view`, a centred box with corners of radius 10, black at
  // opacity 0.8, around a large white spinner and `label` in bold 16-point type, with a margin of
  // 20; fades in when animated. hide...() fades out the topmost one over `view` and removes it
  // once hidden; false when there is none.
  virtual void showProgressIndicator(View& view, const std::string& label, bool animated) = 0;
  virtual bool hideProgressIndicator(View& view, bool animated) = 0;
  // A transient message over `view` that goes after `seconds`.
  virtual void showToast(View& view, const std::string& message, double seconds) = 0;
  // A transient message over `view`, placed and timed as `style` says.
  virtual void showToast(View& view, const std::string& message, const ui::ToastStyle& style) = 0;

  virtual bool canSendMail() = 0;

  // A muted-by-choice player for the video file, drawn into `view` at `frame` (in its
  // coordinates); the view owns the player. Null when the file cannot be opened.
  virtual Player* attachPlayer(View& view, const std::filesystem::path& file,
                               const Rect& frame) = 0;
};

namespace ui {

using ::vantrel::UiFactory;

// The platform's UI factory. REQUIRES: platform().ui() is set.
UiFactory& factory();

// Animates changes on the platform's UI factory.
void animate(double duration, std::function<void()> animations,
             std::function<void(bool finished)> completion = {});

}  // namespace ui
}  // namespace vantrel
