/*
 * Runs the rating prompt as a chain of animations in which the completion of one step schedules
 * the next. openAlertStarView loads the layout, gives the view ownership of the prompt and posts
 * the first startAnim. That method schedules itself once per star and then hands over to
 * startClickAnim, which goes on until finishAnim_ is set. Removing the view alone would not end
 * the chain, because the pending steps hold the prompt by shared pointers.
 */
#include "pages/alert_star_view.h"

#include <string>

#include "platform/bundle.h"
#include "platform/platform.h"
#include "platform/queue.h"
#include "platform/ui/ui_factory.h"
#include "store/utilities.h"

namespace vantrel {

namespace {

constexpr const char* kLayout = "AlertStarView";
constexpr double kStepSeconds = 0.5;
constexpr double kStarPause = 0.2;
constexpr double kHintPause = 0.3;

}  // namespace

AlertStarView::AlertStarView() {
  registerAction("clickStarBtn", [this](ui::Control& /*sender*/) { clickStarBtn(); });
  registerAction("clickCloseBtn", [this](ui::Control& /*sender*/) { clickCloseBtn(); });
}

void AlertStarView::openAlertStarView(ui::View& parent) {
  auto prompt = std::make_shared<AlertStarView>();
  std::unique_ptr<ui::View> view = ui::factory().loadLayout(kLayout, *prompt);
  if (!view) return;
  view->setFrame(parent.bounds());
  // Must come before the view is moved into the parent, as the local pointer is empty afterwards.
  view->setOwner(prompt);
  parent.addSubview(std::move(view));
  platform().mainQueue().postAfter(0, [prompt] { prompt->startAnim(); });
}

void AlertStarView::awakeFromNib(ui::View& root) {
  root_ = root;
  boxView_ = root.viewNamed("boxView");
  closeBtn_ = root.find<ui::Button>("closeBtn");
  titleLabel_ = root.find<ui::Label>("titleLabel");
  detailLabel_ = root.find<ui::Label>("detailLabel");
  clickImageView_ = root.find<ui::ImageView>("clickImageView");
  if (ui::View* box = boxView_.get()) {
    box->layer().setMasksToBounds(true);
    box->layer().setCornerRadius(6);
  }
  if (ui::Label* title = titleLabel_.get()) title->setText(L("ASTV_NO0"));
  if (ui::Label* detail = detailLabel_.get()) detail->setText(L("ASTV_NO1"));
  // The layout counts its stars from 1 and the array from 0: index 0 holds "star1Btn" and index 4
  // "star5Btn".
  for (int i = 0; i < kStars; ++i)
    starList_[std::size_t(i)] = root.find<ui::Button>("star" + std::to_string(i + 1) + "Btn");
  starImgList_ = {Image::named("RateStarSel"), Image::named("RateStar")};
  starIndex_ = 0;
  starCount_ = 0;
  if (ui::ImageView* hint = clickImageView_.get()) hint->setHidden(true);
}

void AlertStarView::startAnim() {
  if (finishAnim_ || starIndex_ < 0 || starIndex_ >= kStars) return;
  ui::Weak<ui::Button> star = starList_[std::size_t(starIndex_)];
  const Image lit = starImgList_[std::size_t(starCount_ % 2)];
  // Needs a prompt that is already held by a shared pointer, as openAlertStarView creates it.
  std::shared_ptr<AlertStarView> self = shared_from_this();
  ui::animate(
      kStepSeconds,
      [star, lit] {
        if (ui::Button* button = star.get()) button->setImage(lit, ui::ControlState::Normal);
      },
      [self](bool /*finished*/) {
        // The prompt may have been closed during the animation, so the flag is tested again before
        // anything is scheduled.
        if (self->finishAnim_) return;
        ++self->starIndex_;
        Queue& main = platform().mainQueue();
        // After the fifth star the index goes from 4 to 5, which ends the star steps and starts
        // the hint.
        if (self->starIndex_ < kStars)
          main.postAfter(kStarPause, [self] { self->startAnim(); });
        else
          main.postAfter(kHintPause, [self] { self->startClickAnim(); });
      });
}

void AlertStarView::startClickAnim() {
  if (finishAnim_) return;
  ui::Weak<ui::ImageView> hint = clickImageView_;
  std::shared_ptr<AlertStarView> self = shared_from_this();
  ui::animate(
      kStepSeconds,
      [hint] {
        // The hint starts hidden, so the first step shows it and the second hides it again.
        if (ui::ImageView* image = hint.get()) image->setHidden(!image->isHidden());
      },
      [self](bool /*finished*/) {
        if (!self->finishAnim_)
          platform().mainQueue().postAfter(kHintPause, [self] { self->startClickAnim(); });
      });
}

void AlertStarView::clickStarBtn() {
  Utilities::openAppStoreForStar();
  clickCloseBtn();
}

void AlertStarView::clickCloseBtn() {
  finishAnim_ = true;
  // The removal comes last because it may release the view that owns this prompt; no member is
  // used after it.
  if (ui::View* root = root_.get()) root->removeFromSuperview();
}

}  // namespace vantrel
