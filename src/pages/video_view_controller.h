#pragma once

#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/player.h"
#include "platform/ui/tab_container.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/weak.h"

namespace vantrel {

// Plays one tutorial video, muted, on a page of its own that hides the navigation bar and the
// tab bar while it is on screen and has its own back button. It is pushed through the segue
// "enterVideoViewController"; the opener sets `name` in its prepareForSegue() to the string-table
// key whose text is the video's resource name (type "mp4"), so that each language has its own
// videos. Playback starts when the page loads, runs once and stays on the last frame; only the
// back button pauses it. Without `name`, or when the video is missing, the page shows nothing but
// its back button. Main queue only. Layout: the description "VideoViewController" (`videoView`,
// `backBtn`).
class VideoViewController : public ui::ViewController {
 public:
  VideoViewController();
  ~VideoViewController() override;

  const std::string& name() const { return name_; }
  // Set before the page loads.
  void setName(std::string name) { name_ = std::move(name); }

  // The page's player, made on first use: the video named by the text of `name`, muted, drawn
  // into `videoView` at the size `videoView` has at that moment (not updated afterwards). Null
  // when there is no such video.
  ui::Player* player();

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  // Pauses the player and pops the page, animated.
  void clickBackBtn(ui::Control& sender);

  ui::Weak<ui::Button> backBtn;
  ui::Weak<ui::View> videoView;

 private:
  void setBarsHidden(bool hidden);

  std::string name_;
  ui::Weak<ui::Player> player_;
  ui::Weak<ui::NavigationController> hidingNavigation_;
  ui::Weak<ui::TabContainer> hidingTabs_;
};

}  // namespace vantrel
