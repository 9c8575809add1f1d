#pragma once

#include "platform/ui/table_view.h"
#include "platform/value.h"
#include "shell/second_page_controller.h"

namespace vantrel {

// The frequently asked questions: one question and its answer per section, 110 points high
// each; the first question (about the tunnel blocker) only while "OpenAdsPage" is true when the
// page loads. Rows react to no tap. Main queue only.
class QuestViewController : public SecondPageController,
                            public ui::TableViewDataSource,
                            public ui::TableViewDelegate {
 public:
  void viewDidLoad() override;

  long numberOfSections(ui::TableView& tableView) override;
  long numberOfRowsInSection(ui::TableView& tableView, long section) override;
  ui::TableViewCell& cellForRowAtIndexPath(ui::TableView& tableView,
                                           const ui::IndexPath& indexPath) override;
  double heightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

  const Array& dataList() const { return dataList_; }

 private:
  Array dataList_;
};

}  // namespace vantrel
