#pragma once

#include "platform/ui/geometry.h"
#include "platform/ui/table_view.h"
#include "platform/ui/weak.h"
#include "platform/value.h"
#include "shell/second_page_controller.h"

namespace vantrel {

// The about page: the application's name and version over a short table, one row per section:
// the privacy page, the frequently asked questions and, while an update is known
// (`needUpdate_`), an update row that runs the update check with the progress indicator and
// the update alert. Without the update row the table is two thirds of its laid-out height; the
// quiet check at load brings the row (and the full height) back when it reports update notes.
// `hasNew_` (the last check reported notes) shows the rows' detail texts. Main queue only.
class AboutViewController : public SecondPageController,
                            public ui::TableViewDataSource,
                            public ui::TableViewDelegate {
 public:
  void viewDidLoad() override;

  long numberOfSections(ui::TableView& tableView) override;
  long numberOfRowsInSection(ui::TableView& tableView, long section) override;
  ui::TableViewCell& cellForRowAtIndexPath(ui::TableView& tableView,
                                           const ui::IndexPath& indexPath) override;
  void didSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
  double heightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

  const Array& dataList() const { return dataList_; }
  bool needUpdate() const { return needUpdate_; }
  bool hasNew() const { return hasNew_; }
  const ui::Rect& tableViewRect() const { return tableViewRect_; }

 private:
  // The rows: privacy, FAQ and, with the update row, update.
  static Array rows(bool withUpdateRow);
  // Queues a reload of the table on the main queue; nothing once the page is gone.
  void reloadLater();

  Array dataList_;
  bool needUpdate_ = false;
  bool hasNew_ = false;
  ui::Rect tableViewRect_;
  ui::Weak<ui::TableView> tableView_;
  ui::Weak<ui::Label> versionInfo_;
};

}  // namespace vantrel
