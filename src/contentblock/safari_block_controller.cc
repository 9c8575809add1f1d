/*
 * Keeps one boolean per filter category in step across three places: the switch list, the records
 * the table's cells are filled from, and the group store. viewDidLoad reads the stored list before
 * it builds the records from it. A switch change updates all three and then, if the blocker counts
 * as enabled, starts a merge whose completion requests a reload. The enabled flag sits in state
 * shared with the platform's callback, and guide checks are posted to the main queue with a weak
 * reference to the page.
 */
#include "contentblock/safari_block_controller.h"

#include <utility>

#include "contentblock/alert_setting_view.h"
#include "contentblock/filter_categories.h"
#include "pages/video_view_controller.h"
#include "platform/bundle.h"
#include "platform/content_blocker_manager.h"
#include "platform/device.h"
#include "platform/platform.h"
#include "platform/queue.h"
#include "platform/ui/tab_container.h"
#include "store/data_manager.h"
#include "store/settings_keys.h"

namespace vantrel {

namespace {

constexpr const char* kCategoryCell = "safariBlockCell1";
constexpr const char* kTutorialCell = "safariBlockCell2";
constexpr const char* kVideoSegue = "enterVideoViewController";
// Tags by which cellForRowAtIndexPath finds a cell's subviews; a cell without a view for a tag
// simply goes without that part.
constexpr long kIconTag = 100;
constexpr long kTitleTag = 200;
constexpr long kDetailTag = 300;
constexpr long kSwitchTag = 400;

// Versions from 10 on can be asked whether a content blocker is enabled.
bool canQueryBlockerState() {
  return platformVersion(platform().device()) >= 10.0;
}

// A copy of `list` with element `index` set to `value`; a list shorter than the catalogue is
// first filled up with false.
Value withElement(const Value& list, std::size_t index, const Value& value) {
  Array elements = list.asArray() ? *list.asArray() : Array();
  if (elements.size() < kFilterCategoryCount) elements.resize(kFilterCategoryCount, Value(false));
  // An index past the end sets nothing, and neither does a negative row, which the caller's cast
  // turns into a huge number. A null list with index 2 gives seven elements, of which only the
  // third is set.
  if (index < elements.size()) elements[index] = value;
  return Value(std::move(elements));
}

std::optional<std::string_view> textOf(const Value& record, std::string_view key) {
  return record[key].asString();
}

}  // namespace

double safariBlockRowHeight(const std::string& language, double screenWidth) {
  // The language goes before the width: a 320-point screen gives 50 in Chinese and 60 otherwise.
  // Both limits are inclusive, so 375 gives 55 and 376 gives 50.
  if (language == "zh") return 50;
  if (screenWidth <= 320) return 60;
  if (screenWidth <= 375) return 55;
  return 50;
}

SafariBlockController::SafariBlockController()
    : reloadCycle_(ReloadCycle::create(platform().config().contentBlockerIdentifier())) {
  registerAction("switchValueChanged", [this](ui::Control& sender) {
    if (auto* toggle = dynamic_cast<ui::Switch*>(&sender)) switchValueChanged(*toggle);
  });
}

SafariBlockController::~SafariBlockController() = default;

void SafariBlockController::viewDidLoad() {
  FirstPageController::viewDidLoad();
  navigationItem().setTitle(L("SABC_NO0"));
  tableView_ = view().find<ui::TableView>("tableView");

  switchList_ = DataManager::getGroupDataWithKey(keys::kSafariSwitch);
  if (switchList_.isNull()) {
    // Without a stored list an all-off one is stored at once, so that later readers of the key
    // find an array.
    switchList_ = Value(Array(kFilterCategoryCount, Value(false)));
    DataManager::setGroupData(switchList_, keys::kSafariSwitch);
  }
  buildDataList();
  if (ui::TableView* table = tableView_.get()) table->reloadData();

  checkBlockerState();
  fetchDataFromServer();
  if (!DataManager::getDataWithKey(keys::kOpenAdsPage).boolValue())
    checkUpdate(false, false, nullptr);
}

// Section 0 gets one record per category, section 1 the single tutorial row. switchValueChanged
// uses the row number as the index into both the records and the switch list, so a category's
// index must equal its position in kFilterCategories.
void SafariBlockController::buildDataList() {
  Array categories;
  for (const FilterCategory& category : kFilterCategories) {
    categories.push_back(Dictionary{
        {"icon", std::string(category.icon)},
        {"title", L(std::string(category.titleKey))},
        {"detail", L(std::string(category.detailKey))},
        {"on", switchList_[category.index].boolValue()},
    });
  }
  Array tutorial{Dictionary{{"title", L("SABC_NO15")}, {"detail", L("SABC_NO16")}}};
  dataList_ = Value(Array{Value(std::move(categories)), Value(std::move(tutorial))});
}

// showGuideIfNeeded shows nothing while the view is outside a window, so a check made during
// loading may pass without effect; this one follows once the page has appeared.
void SafariBlockController::viewDidAppear(bool animated) {
  FirstPageController::viewDidAppear(animated);
  checkShowAlertSetting();
}

// The user can turn the blocker on or off in the system's settings while the app is away, so the
// flag is asked for again.
void SafariBlockController::willEnterForeground() {
  FirstPageController::willEnterForeground();
  checkBlockerState();
  fetchDataFromServer();
}

void SafariBlockController::didEnterBackground() {
  FirstPageController::didEnterBackground();
  if (!reloadCycle_->isReloading()) return;
  // Keeps the process running until the reload is through; the platform ends the task when it
  // expires.
  Application& application = platform().application();
  // Held weakly, so that a background task does not keep the page alive.
  std::weak_ptr<ui::ViewController> page = weak_from_this();
  backgroundTask_ = application.beginBackgroundTask([page] {
    auto shown = std::dynamic_pointer_cast<SafariBlockController>(page.lock());
    if (!shown) return;
    platform().application().endBackgroundTask(shown->backgroundTask_);
    shown->backgroundTask_ = Application::kBackgroundTaskInvalid;
  });
}

void SafariBlockController::willResignActive() {
  FirstPageController::willResignActive();
}

void SafariBlockController::checkBlockerState() {
  if (!canQueryBlockerState()) {
    state_->blockerStateEnable = DataManager::getDataWithKey(keys::kBlockerStateEnable).boolValue();
    checkShowAlertSetting();
    return;
  }
  // The answer comes on a thread of the manager's own, perhaps after the page has gone.
  platform().contentBlockerManager().getStateOfContentBlocker(
      platform().config().contentBlockerIdentifier(),
      [state = state_, page = weak_from_this()](std::optional<ContentBlockerManager::State> answer,
                                                std::optional<std::string> /*error*/) {
        // Without an answer the last known state stays, and the guide check goes by that.
        if (answer) state->blockerStateEnable = answer->isEnabled;
        scheduleGuideCheck(page);
      });
}

void SafariBlockController::checkShowAlertSetting() {
  scheduleGuideCheck(weak_from_this());
}

// The weak reference is locked only inside the posted task, so a callback on another thread never
// holds the page and cannot be the one to release it last.
void SafariBlockController::scheduleGuideCheck(std::weak_ptr<ui::ViewController> page) {
  platform().mainQueue().post([page = std::move(page)] {
    if (auto shown = std::dynamic_pointer_cast<SafariBlockController>(page.lock()))
      shown->showGuideIfNeeded();
  });
}

void SafariBlockController::showGuideIfNeeded() {
  // Read when the task runs, not when it was posted, so an answer that came in between counts.
  if (state_->blockerStateEnable) return;
  if (!isViewLoaded() || !view().isInWindow()) return;
  if (ui::TabContainer* tabs = tabBarController())
    AlertSettingView::openAlertSettingView(tabs->view());
}

void SafariBlockController::fetchDataFromServer() {
  lists_.fetchDataFromServer();
}

void SafariBlockController::handleContentBlocker() {
  // Requests no reload, unlike switchValueChanged, which passes a request as the completion of the
  // merge.
  lists_.handleContentBlockerOnWorker(switchList_);
}

void SafariBlockController::reloadContentBlocker() {
  Queue& main = platform().mainQueue();
  if (Queue::current() == &main) {
    // Captures the cycle and not the page, so the posted request still works when the page has
    // gone.
    platform().backgroundWorker().post([cycle = reloadCycle_] { cycle->request(); });
    return;
  }
  reloadCycle_->request();
}

void SafariBlockController::switchValueChanged(ui::Switch& sender) {
  const std::size_t index = static_cast<std::size_t>(sender.index());
  const bool on = sender.isOn();
  const Value changed = withElement(switchList_, index, on);

  // asArray gives read-only access, so the record, its section and the outer list are each copied,
  // changed and put back.
  const ValueArray* sections = dataList_.asArray();
  if (sections && !sections->empty() && (*sections)[0].asArray() &&
      index < (*sections)[0].asArray()->size()) {
    Array categories = *(*sections)[0].asArray();
    Dictionary record =
        categories[index].asDictionary() ? *categories[index].asDictionary() : Dictionary();
    record["on"] = on;
    categories[index] = Value(std::move(record));
    Array rebuilt = *sections;
    rebuilt[0] = Value(std::move(categories));
    // Assigned last, because `sections` points into the old value of dataList_.
    dataList_ = Value(std::move(rebuilt));
  }

  // Stored before the blocker's state is looked at, so that the choice survives the switch being
  // set back below.
  switchList_ = changed;
  DataManager::setGroupData(switchList_, keys::kSafariSwitch);

  if (on && !state_->blockerStateEnable) {
    if (ui::TabContainer* tabs = tabBarController())
      AlertSettingView::openAlertSettingView(tabs->view());
    if (canQueryBlockerState()) {
      // The switch shows off until the blocker is enabled; the stored state keeps the choice.
      sender.setOn(false, false);
    } else {
      // The platform cannot be asked here, so having shown the guide counts as enabled. The flag
      // is stored for checkBlockerState to read at the next load, and this same change already
      // goes on to the merge.
      state_->blockerStateEnable = true;
      DataManager::setData(true, keys::kBlockerStateEnable);
    }
  }

  // Read once, after the branch above may have set it, so that the counter and the merge go by one
  // answer even if a callback changes the flag meanwhile.
  const bool enabled = state_->blockerStateEnable;
  // Counts how often each category is switched on. The switch is asked again instead of using
  // `on`, because it may have been set back above.
  if (sender.isOn() && enabled) {
    const Value stored = DataManager::getDataWithKey(keys::kSafariBlockerTimes);
    Array times;
    if (stored.asArray() && !stored.asArray()->empty()) {
      times = *stored.asArray();
      if (index < times.size()) times[index] = Value(times[index].integerValue() + 1);
    } else {
      // The first count starts from zeros: index 2 gives 0, 0, 1, 0, 0, 0, 0.
      times.assign(kFilterCategoryCount, Value(0));
      times[index] = Value(1);
    }
    DataManager::setData(Value(std::move(times)), keys::kSafariBlockerTimes);
  }

  // Switching off merges too, since the category's rules have to leave the rules file. The reload
  // is the merge's completion, so that the browser is asked for it after the new rules are
  // written.
  if (enabled) {
    lists_.handleContentBlockerOnWorker(switchList_, [cycle = reloadCycle_] { cycle->request(); });
  }
}

long SafariBlockController::numberOfSections(ui::TableView& /*tableView*/) {
  // Before viewDidLoad the list is null, and the table has no sections.
  const ValueArray* sections = dataList_.asArray();
  return sections ? long(sections->size()) : 0;
}

long SafariBlockController::numberOfRowsInSection(ui::TableView& /*tableView*/, long section) {
  const ValueArray* rows = dataList_[std::size_t(section)].asArray();
  return rows ? long(rows->size()) : 0;
}

ui::TableViewCell& SafariBlockController::cellForRowAtIndexPath(ui::TableView& tableView,
                                                                const ui::IndexPath& indexPath) {
  const Value& record = dataList_[std::size_t(indexPath.section)][std::size_t(indexPath.row)];
  // Cells are reused, so a missing text is written as an empty one; otherwise the label would keep
  // that of an earlier row.
  auto setText = [&record](ui::TableViewCell& cell, long tag, std::string_view key) {
    if (auto* label = cell.viewWithTagAs<ui::Label>(tag)) {
      label->setText(std::string(textOf(record, key).value_or("")));
    }
  };
  if (indexPath.section == 0) {
    ui::TableViewCell& cell = tableView.dequeueReusableCell(kCategoryCell, indexPath);
    if (auto* icon = cell.viewWithTagAs<ui::ImageView>(kIconTag)) {
      icon->setImage(Image::named(std::string(textOf(record, "icon").value_or(""))));
    }
    setText(cell, kTitleTag, "title");
    setText(cell, kDetailTag, "detail");
    if (auto* toggle = cell.viewWithTagAs<ui::Switch>(kSwitchTag)) {
      // switchValueChanged learns from this index which category was changed.
      toggle->setIndex(indexPath.row);
      toggle->setOn(record["on"].boolValue(), false);
    }
    return cell;
  }
  ui::TableViewCell& cell = tableView.dequeueReusableCell(kTutorialCell, indexPath);
  setText(cell, kTitleTag, "title");
  setText(cell, kDetailTag, "detail");
  return cell;
}

void SafariBlockController::didSelectRowAtIndexPath(ui::TableView& tableView,
                                                    const ui::IndexPath& indexPath) {
  tableView.deselectRow(indexPath, true);
  if (indexPath.section != 1) return;
  const bool openAds = DataManager::getDataWithKey(keys::kOpenAdsPage).boolValue();
  // The name travels as the segue's sender and reaches the video page in prepareForSegue.
  performSegue(kVideoSegue, Value(openAds ? "SafariBlockName" : "SafariName"));
}

double SafariBlockController::heightForRowAtIndexPath(ui::TableView& /*tableView*/,
                                                      const ui::IndexPath& /*indexPath*/) {
  return safariBlockRowHeight(L("Language"), platform().device().screenWidth());
}

double SafariBlockController::heightForHeaderInSection(ui::TableView& /*tableView*/, long section) {
  return section == 0 ? 20 : 10;
}

double SafariBlockController::heightForFooterInSection(ui::TableView& /*tableView*/,
                                                       long /*section*/) {
  return 10;
}

void SafariBlockController::prepareForSegue(ui::StoryboardSegue& segue, const Value& sender) {
  FirstPageController::prepareForSegue(segue, sender);
  // Other segues, and one without a name, leave the destination as it is.
  if (segue.identifier != kVideoSegue || sender.isNull()) return;
  if (auto* video = dynamic_cast<VideoViewController*>(segue.destination.get()))
    if (const std::optional<std::string_view> name = sender.asString())
      video->setName(std::string(*name));
}

}  // namespace vantrel
