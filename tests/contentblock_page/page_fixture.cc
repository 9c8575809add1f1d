/*
 * Drives the content-blocker page for the tests: it finds the page in the tab container, answers
 * its state query, works its switches and counts the guides.
 */
#include "page_fixture.h"

#include "platform/ui/navigation_controller.h"

namespace vantrel::testing {

SafariPageTest::SafariPageTest() {
  platform_.fakeBundle.resourceDirectory = sourceResources();
  platform_.app.container = container_.path();
}

void SafariPageTest::launch() {
  platform_.launch();
}

SafariBlockController& SafariPageTest::page() {
  // The page is the root of one tab's navigation stack, so looking at the front controller finds
  // it even when another page is pushed on top.
  for (const auto& child : platform_.tabs().viewControllers())
    if (auto* stack = dynamic_cast<ui::NavigationController*>(child.get()))
      if (auto* found = dynamic_cast<SafariBlockController*>(stack->viewControllers().front()))
        return *found;
  throw std::logic_error("no content-blocker page");
}

void SafariPageTest::answerState(bool enabled) {
  platform_.contentBlocker.completeStateQuery(ContentBlockerManager::State{enabled});
  // Runs the tasks queued by the answer, so callers see their effects on return.
  platform_.pump();
}

ui::Switch* SafariPageTest::categorySwitch(long row) {
  ui::TableView* table = page().tableView();
  ui::TableViewCell* cell = table ? table->cellForRow({0, row}) : nullptr;
  // Null when the table or the row's cell is missing; 400 is the switch's tag within the cell.
  return cell ? cell->viewWithTagAs<ui::Switch>(400) : nullptr;
}

void SafariPageTest::flip(long row, bool on) {
  ui::Switch* toggle = categorySwitch(row);
  ASSERT_TRUE(toggle) << "row " << row;
  platform_.onMain([toggle, on] {
    toggle->setOn(on, false);
    toggle->sendActionsForControlEvent(ui::ControlEvent::ValueChanged);
  });
}

int SafariPageTest::guides() {
  int count = 0;
  for (ui::View* subview : platform_.tabs().view().subviews())
    if (dynamic_cast<AlertSettingView*>(subview->owner())) ++count;
  return count;
}

}  // namespace vantrel::testing
