/*
 * Styles the tabs and decides at load time whether the first one is shown. A withheld child moves
 * from the container into firstViewController_, which keeps it alive, and openAdsPage moves it
 * back when the notification arrives.
 */
#include "shell/tab_bar_controller.h"

#include <array>
#include <vector>

#include "platform/bundle.h"
#include "platform/color.h"
#include "platform/notification_center.h"
#include "platform/platform.h"
#include "shell/shell_notifications.h"
#include "store/data_manager.h"
#include "store/settings_keys.h"

namespace vantrel {

namespace {

constexpr Color kTabTitleGrey{0.592, 0.592, 0.592, 1};
constexpr std::array<const char*, 3> kTabTitleKeys{"TBC_NO0", "TBC_NO1", "TBC_NO2"};

}  // namespace

TabBarController::~TabBarController() {
  platform().notificationCenter().removeObserver(this);
}

void TabBarController::viewDidLoad() {
  ui::TabContainer::viewDidLoad();
  const std::vector<std::shared_ptr<ui::ViewController>> children = viewControllers();
  for (const auto& child : children) {
    ui::TabBarItem& item = child->tabBarItem();
    item.setTitleTextAttributes({kTabTitleGrey}, ui::ControlState::Normal);
    item.setTitleTextAttributes({kThemeBlue}, ui::ControlState::Selected);
  }
  // Titled before the first child may be set aside, so that it comes back with its title.
  for (std::size_t i = 0; i < children.size() && i < kTabTitleKeys.size(); ++i)
    children[i]->tabBarItem().setTitle(L(kTabTitleKeys[i]));

  // With the switch already on, every child stays and no observer is needed, as there is nothing
  // to put back.
  if (DataManager::getDataWithKey(keys::kOpenAdsPage).boolValue()) return;

  if (!children.empty()) {
    firstViewController_ = children.front();
    // Three children leave two here, which is the most openAdsPage accepts before it inserts the
    // withheld one.
    setViewControllers({children.begin() + 1, children.end()});
  }
  platform().notificationCenter().addObserver(this, kOpenNotification, [this] { openAdsPage(); });
}

void TabBarController::openAdsPage() {
  std::vector<std::shared_ptr<ui::ViewController>> children = viewControllers();
  if (children.size() > 2 || !firstViewController_) return;
  children.insert(children.begin(), std::move(firstViewController_));
  // A repeated notification finds null here and returns at the check above.
  firstViewController_ = nullptr;
  setViewControllers(std::move(children));
}

}  // namespace vantrel
