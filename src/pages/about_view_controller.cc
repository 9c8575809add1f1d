/*
 * Shows a short table whose sections are the entries of dataList_ and keeps it in step with the
 * update check. Loading first builds the entries from the stored flag, then starts a quiet check
 * whose completion may add the update row. That check and the one started by a tap both store
 * their result in hasNew_ and end in reloadLater, so the cells show it once the main queue reaches
 * the reload. Taps are told apart by section number, which has to match the order of the entries
 * in rows().
 */
#include "pages/about_view_controller.h"

#include <memory>

#include "pages/entry_table.h"
#include "platform/bundle.h"
#include "platform/color.h"
#include "platform/platform.h"
#include "platform/queue.h"
#include "platform/ui/controls.h"
#include "store/data_manager.h"
#include "store/settings_keys.h"

namespace vantrel {

namespace {

constexpr const char* kCellIdentifier = "aboutCell";
constexpr Color kPageBackground{0.949, 0.949, 0.949, 1.0};
constexpr long kPrivacySection = 0;
constexpr long kQuestSection = 1;
constexpr long kUpdateSection = 2;

}  // namespace

// The optional entry comes last, so the first two keep their section numbers with and without it.
Array AboutViewController::rows(bool withUpdateRow) {
  Array list{entry_table::entry(L("ABVC_NO1"), ""), entry_table::entry(L("ABVC_NO2"), "")};
  if (withUpdateRow) list.push_back(entry_table::entry(L("ABVC_NO3"), L("ABVC_NO4")));
  return list;
}

void AboutViewController::viewDidLoad() {
  SecondPageController::viewDidLoad();
  navigationItem().setTitle(L("ABVC_NO0"));
  view().setBackgroundColor(kPageBackground);
  tableView_ = view().find<ui::TableView>("tableView");
  versionInfo_ = view().find<ui::Label>("versionInfo");
  if (ui::Label* version = versionInfo_.get())
    version->setText("Vantrel Pro " + DataManager::appVersion());
  // Saved before the table is shortened, because both the short and the full height are worked out
  // from it.
  if (ui::TableView* table = tableView_.get()) tableViewRect_ = table->frame();

  needUpdate_ = DataManager::getDataWithKey(keys::kNeedUpdate).boolValue();
  dataList_ = rows(needUpdate_);
  if (!needUpdate_) {
    if (ui::TableView* table = tableView_.get()) {
      ui::Rect shortened = tableViewRect_;
      // A laid-out height of 132 becomes (132 + 132) / 3 = 88, which is two 44-high rows in place
      // of three.
      shortened.height = (tableViewRect_.height + tableViewRect_.height) / 3;
      table->setFrame(shortened);
    }
  }

  // The check keeps the completion only while the page exists.
  checkUpdate(false, false, [this](bool hasNew) {
    hasNew_ = hasNew;
    // The row is only ever added here: a check without news leaves a row that the stored flag
    // brought in.
    if (hasNew_ && !needUpdate_) {
      needUpdate_ = true;
      dataList_ = rows(true);
      if (ui::TableView* table = tableView_.get()) {
        // Back to the laid-out height; the width stays the one the table follows the screen by.
        ui::Rect full = tableViewRect_;
        full.width = table->frame().width;
        table->setFrame(full);
      }
    }
    reloadLater();
  });
}

void AboutViewController::reloadLater() {
  // The task may run after the page has gone, so it holds weak references and tests both of them.
  platform().mainQueue().post([page = ui::Weak<ui::LayoutOwner>(this), table = tableView_] {
    if (!page) return;
    if (ui::TableView* shown = table.get()) shown->reloadData();
  });
}

long AboutViewController::numberOfSections(ui::TableView& /*tableView*/) {
  return long(dataList_.size());
}

long AboutViewController::numberOfRowsInSection(ui::TableView& /*tableView*/, long /*section*/) {
  return 1;
}

ui::TableViewCell& AboutViewController::cellForRowAtIndexPath(ui::TableView& tableView,
                                                              const ui::IndexPath& indexPath) {
  ui::TableViewCell& cell = entry_table::cell(tableView, kCellIdentifier, indexPath, dataList_);
  // Set in both directions, since a reused cell may come from a time when hasNew_ was different.
  if (auto* detail = cell.viewWithTagAs<ui::Label>(200)) detail->setHidden(!hasNew_);
  cell.setAccessoryType(indexPath.section == kPrivacySection || indexPath.section == kQuestSection
                            ? ui::CellAccessory::DisclosureIndicator
                            : ui::CellAccessory::None);
  return cell;
}

void AboutViewController::didSelectRowAtIndexPath(ui::TableView& tableView,
                                                  const ui::IndexPath& indexPath) {
  tableView.deselectRow(indexPath, true);
  switch (indexPath.section) {
    case kPrivacySection:
      performSegue("enterPrivacyViewController", Value());
      break;
    case kQuestSection:
      performSegue("enterQuestViewController", Value());
      break;
    case kUpdateSection:
      // The update row exists already when it can be tapped, so this completion leaves the entries
      // and the table's height alone.
      checkUpdate(true, true, [this](bool hasNew) {
        hasNew_ = hasNew;
        reloadLater();
      });
      break;
    default:
      break;
  }
}

double AboutViewController::heightForRowAtIndexPath(ui::TableView& /*tableView*/,
                                                    const ui::IndexPath& /*indexPath*/) {
  return 44;
}

}  // namespace vantrel
