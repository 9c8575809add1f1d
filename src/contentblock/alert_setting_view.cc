/*
 * Lays a guide with step labels and a settings button over a host view, at most one per host when
 * opened through openAlertSettingView(). The guide object owns no view: the host holds the root
 * view, the root has the guide as its owner, and shownOn() finds the guide again through that
 * link. Either button ends by removing the root from the host.
 */
#include "contentblock/alert_setting_view.h"

#include <memory>

#include "platform/bundle.h"
#include "platform/color.h"
#include "platform/platform.h"
#include "platform/queue.h"
#include "platform/ui/ui_factory.h"
#include "store/utilities.h"

namespace vantrel {

namespace {

constexpr const char* kDescription = "AlertSettingView";
// Takes its channels from kThemeBlue, so a new theme colour carries over to the pressed button.
constexpr Color kPressedBlue{kThemeBlue.red, kThemeBlue.green, kThemeBlue.blue, 0.8};

}  // namespace

// Looks only at direct subviews and knows the guide by its owner's type; null means that none is
// shown.
AlertSettingView* AlertSettingView::shownOn(ui::View& host) {
  for (ui::View* subview : host.subviews())
    if (auto* guide = dynamic_cast<AlertSettingView*>(subview->owner())) return guide;
  return nullptr;
}

void AlertSettingView::openAlertSettingView(ui::View& host) {
  if (shownOn(host)) return;
  auto guide = std::make_shared<AlertSettingView>();
  std::unique_ptr<ui::View> root = ui::factory().loadLayout(kDescription, *guide);
  // Without a layout the host stays unchanged, and the guide goes with its last shared pointer.
  if (!root) return;
  root->setOwner(guide);
  // Has to come before the move below, which leaves root null.
  root->setFrame(host.bounds());
  host.addSubview(std::move(root));
}

AlertSettingView::AlertSettingView() {
  // Actions are registered under string names, so renaming a method does not rename its action.
  registerAction("clickSettingBtn", [this](ui::Control& sender) { clickSettingBtn(sender); });
  registerAction("clickCloseBtn", [this](ui::Control& sender) { clickCloseBtn(sender); });
}

void AlertSettingView::awakeFromNib(ui::View& root) {
  ui::LayoutOwner::awakeFromNib(root);
  root_ = root;
  firstStepLabel = root.find<ui::Label>("firstStepLabel");
  secondStepLabel = root.find<ui::Label>("secondStepLabel");
  thirdStepLabel = root.find<ui::Label>("thirdStepLabel");
  contentBlockerLabel = root.find<ui::Label>("contentBlockerLabel");
  settingBtn = root.find<ui::Button>("settingBtn");

  if (ui::Label* label = firstStepLabel.get()) label->setText(L("ASV_NO1"));
  if (ui::Label* label = secondStepLabel.get()) label->setText(L("ASV_NO2"));
  if (ui::Label* label = thirdStepLabel.get()) label->setText(L("ASV_NO3"));
  if (ui::Label* label = contentBlockerLabel.get()) label->setText(L("ASV_NO4"));
  // The button takes text 0; texts 1 to 4 belong to the labels above.
  if (ui::Button* button = settingBtn.get()) {
    button->setTitle(L("ASV_NO0"), ui::ControlState::Normal);
    button->setBackgroundImage(Utilities::imageWithColor(kThemeBlue), ui::ControlState::Normal);
    button->setBackgroundImage(Utilities::imageWithColor(kPressedBlue),
                               ui::ControlState::Highlighted);
  }
}

void AlertSettingView::clickSettingBtn(ui::Control& sender) {
  // The posted task captures nothing, so it does not depend on the guide, which is closed right
  // after.
  platform().mainQueue().post([] { Utilities::customOpenUrl(kSettingsLink); });
  clickCloseBtn(sender);
}

void AlertSettingView::clickCloseBtn(ui::Control& /*sender*/) {
  if (ui::View* root = root_.get()) root->removeFromSuperview();
}

}  // namespace vantrel
