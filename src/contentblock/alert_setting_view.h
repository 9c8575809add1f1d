#pragma once

#include "platform/ui/controls.h"
#include "platform/ui/layout_owner.h"
#include "platform/ui/view.h"
#include "platform/ui/weak.h"

namespace vantrel {

// The guide that explains how to enable the content blocker in the system settings: a
// full-screen overlay from the description "AlertSettingView" with the steps, a button that
// opens the browser's page of the system settings and a close control (`closeBtn`). The overlay
// is this object's view and keeps it alive; it closes only through its two buttons. Main queue
// only.
class AlertSettingView : public ui::LayoutOwner {
 public:
  // The system settings' page of the browser, where content blockers are enabled.
  static constexpr const char* kSettingsLink = "App-Prefs:root=SAFARI";

  // Lays a guide over `host` (the host's bounds, topmost) unless one of the host's direct
  // subviews already is a guide. Does nothing when the description cannot be loaded.
  static void openAlertSettingView(ui::View& host);
  // The guide lying directly on `host`, or null.
  static AlertSettingView* shownOn(ui::View& host);

  AlertSettingView();
  // Sets the step texts and the settings button's title and backgrounds.
  void awakeFromNib(ui::View& root) override;

  // Closes the guide at once and then, from the main queue, opens the settings link (when the
  // platform can open it).
  void clickSettingBtn(ui::Control& sender);
  // Removes the guide from its host.
  void clickCloseBtn(ui::Control& sender);

  ui::Weak<ui::Label> firstStepLabel;
  ui::Weak<ui::Label> secondStepLabel;
  ui::Weak<ui::Label> thirdStepLabel;
  ui::Weak<ui::Label> contentBlockerLabel;
  ui::Weak<ui::Button> settingBtn;

 private:
  ui::Weak<ui::View> root_;
};

}  // namespace vantrel
