#pragma once

#include <array>
#include <memory>

#include "platform/image.h"
#include "platform/ui/controls.h"
#include "platform/ui/layout_owner.h"
#include "platform/ui/weak.h"

namespace vantrel {

// The rating prompt: an overlay from the description "AlertStarView" that lights its five stars
// one after another (a 0.5 s animation each, 0.2 s apart), then, 0.3 s after the fifth, blinks
// its hint image (0.5 s toggles, 0.3 s apart) until closed. A star tap opens the store's rating
// page and closes the prompt. Every step runs on the main queue's clock and checks
// `finishAnim_` first, so nothing runs on after the prompt closed. Main queue only.
//
// The prompt's root view owns the prompt while it is shown; each scheduled step keeps it alive
// until the step has run.
class AlertStarView : public ui::LayoutOwner, public std::enable_shared_from_this<AlertStarView> {
 public:
  AlertStarView();

  // Puts a new prompt over the whole of `parent` (on top) and starts the stars on the next turn
  // of the main queue.
  static void openAlertStarView(ui::View& parent);

  void awakeFromNib(ui::View& root) override;
  // One star step / one hint step.
  void startAnim();
  void startClickAnim();
  // Opens the store's rating page, then closes.
  void clickStarBtn();
  // Ends the animation chain and removes the prompt.
  void clickCloseBtn();

  ui::View* rootView() const { return root_.get(); }

 private:
  static constexpr int kStars = 5;

  std::array<ui::Weak<ui::Button>, kStars> starList_;
  std::array<Image, 2> starImgList_;
  int starIndex_ = 0;
  int starCount_ = 0;
  bool finishAnim_ = false;

  ui::Weak<ui::View> root_;
  ui::Weak<ui::View> boxView_;
  ui::Weak<ui::Button> closeBtn_;
  ui::Weak<ui::Label> titleLabel_;
  ui::Weak<ui::Label> detailLabel_;
  ui::Weak<ui::ImageView> clickImageView_;
};

}  // namespace vantrel
