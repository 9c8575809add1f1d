/*
 * Builds the list of entries once, when the page loads, and answers the table's questions from it
 * afterwards. Section count and cell content both come from the same list, so the two agree as
 * long as only the load step changes it. The cells themselves are made by the shared entry table
 * code.
 */
#include "pages/quest_view_controller.h"

#include "pages/entry_table.h"
#include "platform/bundle.h"
#include "platform/color.h"
#include "platform/ui/controls.h"
#include "store/data_manager.h"
#include "store/settings_keys.h"

namespace vantrel {

namespace {

constexpr const char* kCellIdentifier = "questCell";
constexpr Color kPageBackground{0.949, 0.949, 0.949, 1.0};

Value entry(const char* titleKey, const char* detailKey) {
  return entry_table::entry(L(titleKey), L(detailKey));
}

}  // namespace

void QuestViewController::viewDidLoad() {
  SecondPageController::viewDidLoad();
  navigationItem().setTitle(L("QUVC_NO0"));
  view().setBackgroundColor(kPageBackground);
  dataList_.clear();
  // Read once per load: with the switch off the list has two entries and section 0 shows QUVC_NO3;
  // with it on there are three and that entry moves to section 1.
  if (DataManager::getDataWithKey(keys::kOpenAdsPage).boolValue())
    dataList_.push_back(entry("QUVC_NO1", "QUVC_NO2"));
  dataList_.push_back(entry("QUVC_NO3", "QUVC_NO4"));
  dataList_.push_back(entry("QUVC_NO5", "QUVC_NO6"));
}

long QuestViewController::numberOfSections(ui::TableView& /*tableView*/) {
  return long(dataList_.size());
}

long QuestViewController::numberOfRowsInSection(ui::TableView& /*tableView*/, long /*section*/) {
  return 1;
}

ui::TableViewCell& QuestViewController::cellForRowAtIndexPath(ui::TableView& tableView,
                                                              const ui::IndexPath& indexPath) {
  return entry_table::cell(tableView, kCellIdentifier, indexPath, dataList_);
}

double QuestViewController::heightForRowAtIndexPath(ui::TableView& /*tableView*/,
                                                    const ui::IndexPath& /*indexPath*/) {
  return 110;
}

}  // namespace vantrel
