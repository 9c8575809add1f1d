#pragma once

#include <atomic>
#include <memory>

#include "contentblock/content_blocker_lists.h"
#include "contentblock/reload_cycle.h"
#include "platform/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/table_view.h"
#include "platform/ui/weak.h"
#include "platform/value.h"
#include "shell/first_page_controller.h"

namespace vantrel {

// The content-blocker tab: the seven filter categories with their switches and the row of the
// tutorial video. It keeps the switch states in "SafariSwitch" for the extension, learns whether
// the user has enabled the content blocker (showing the enable guide when not), merges the
// rules of the enabled categories and asks the browser to reload them after every switch change
// while the blocker is enabled, and fetches the category lists on load and on every return to
// the foreground. While the tunnel blocker page is withheld, its load runs the silent update
// check that can bring that page back.
//
// Main queue, except where a method says otherwise. Its layout is the description
// "SafariBlockController" (the table `tableView` with the cells "safariBlockCell1" and
// "safariBlockCell2", the segue "enterVideoViewController").
class SafariBlockController : public FirstPageController,
                              public ui::TableViewDataSource,
                              public ui::TableViewDelegate {
 public:
  SafariBlockController();
  ~SafariBlockController() override;

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void willEnterForeground() override;
  void didEnterBackground() override;
  void willResignActive() override;
  void prepareForSegue(ui::StoryboardSegue& segue, const Value& sender) override;

  // Asks the platform whether the blocker is enabled (from platform version 10; below that the
  // stored "BlockerStateEnable" answers), then runs the guide check.
  void checkBlockerState();
  // Shows the enable guide over the tab container when, at the time the check runs on the main
  // queue, the blocker is not known to be enabled and the page is on screen. Any thread.
  void checkShowAlertSetting();
  // Fetches the category lists into the shared group store.
  void fetchDataFromServer();
  // Merges the rules of the categories on now into the rules file, on the background worker (with
  // a snapshot of the switch states, so that later changes do not reach it).
  void handleContentBlocker();
  // A request to the reload cycle; from the main queue it is passed to the background worker.
  // Any thread.
  void reloadContentBlocker();
  // The action of every category switch.
  void switchValueChanged(ui::Switch& sender);

  // Table.
  long numberOfSections(ui::TableView& tableView) override;
  long numberOfRowsInSection(ui::TableView& tableView, long section) override;
  ui::TableViewCell& cellForRowAtIndexPath(ui::TableView& tableView,
                                           const ui::IndexPath& indexPath) override;
  void didSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
  double heightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
  double heightForHeaderInSection(ui::TableView& tableView, long section) override;
  double heightForFooterInSection(ui::TableView& tableView, long section) override;

  // What the page holds, for its tests and the headless dump.
  const Value& switchList() const { return switchList_; }
  const Value& dataList() const { return dataList_; }
  bool blockerStateEnable() const { return state_->blockerStateEnable.load(); }
  ReloadCycle::State reloadState() const { return reloadCycle_->state(); }
  Application::BackgroundTaskIdentifier backgroundTask() const { return backgroundTask_; }
  ui::TableView* tableView() const { return tableView_.get(); }

 private:
  // What completions on other threads write and read; it outlives the page when they do.
  struct Shared {
    std::atomic<bool> blockerStateEnable{false};
  };
  static void scheduleGuideCheck(std::weak_ptr<ui::ViewController> page);
  void showGuideIfNeeded();
  void buildDataList();

  Value switchList_;
  Value dataList_;
  const std::shared_ptr<Shared> state_ = std::make_shared<Shared>();
  const std::shared_ptr<ReloadCycle> reloadCycle_;
  ContentBlockerLists lists_;
  Application::BackgroundTaskIdentifier backgroundTask_ = Application::kBackgroundTaskInvalid;
  ui::Weak<ui::TableView> tableView_;
};

// The row height of the content-blocker table: 50 points for a Chinese string table
// (`language` "zh"), otherwise by the screen's width: 60 up to 320, 55 up to 375, 50 above.
double safariBlockRowHeight(const std::string& language, double screenWidth);

}  // namespace vantrel
