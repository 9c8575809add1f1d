#pragma once

#include <memory>

#include "platform/ui/tab_container.h"

namespace vantrel {

// The application's tab container: the tunnel blocker page's navigation stack first, then the
// content-blocker page's and the settings menu's. The first tab is withheld until the server's
// remote switch ("OpenAdsPage", written by the update check) turns it on. Main queue only.
//
// On load, with the children in place: colours and titles the three tab items, then, unless
// "OpenAdsPage" reads true, takes the first child out of the container into
// firstViewController() and observes "OpenNotification" until the container is destroyed. The
// notification puts the withheld child back at index 0, once.
class TabBarController : public ui::TabContainer {
 public:
  TabBarController() = default;
  ~TabBarController() override;

  void viewDidLoad() override;

  // Puts the withheld child back as the first tab. Does nothing when the container holds more
  // than two children or nothing is withheld.
  void openAdsPage();

  // The withheld first child; null while nothing is withheld.
  const std::shared_ptr<ui::ViewController>& firstViewController() const {
    return firstViewController_;
  }
  void setFirstViewController(std::shared_ptr<ui::ViewController> page) {
    firstViewController_ = std::move(page);
  }

 private:
  std::shared_ptr<ui::ViewController> firstViewController_;
};

}  // namespace vantrel
