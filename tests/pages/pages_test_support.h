#pragma once

#include <string>

#include "platform/ui/navigation_controller.h"
#include "platform/ui/table_view.h"
#include "platform/value.h"
#include "shell/shell_test_platform.h"

namespace vantrel::testing {

// The shell's test platform with the texts of the pages' keys in brackets too.
class PagesPlatform : public ShellPlatform {
 public:
  PagesPlatform();

  // Launches with "OpenAdsPage" stored as `openAdsPage` (null: absent) and chooses the settings
  // menu's tab.
  void launchOnMenu(const Value& openAdsPage);
  // The page on top of the selected tab's stack, as T (null when it is another).
  template <class T>
  T* top() {
    return dynamic_cast<T*>(selectedStack().topViewController());
  }
  // The table named "tableView" of the top page.
  ui::TableView& topTable();
  // Taps a row of the top page's table, as a user does (on the main queue).
  void tapRow(long section, long row);
};

// The rows of each section of a table, as the table last loaded them.
std::vector<long> rowCounts(ui::TableView& table);

}  // namespace vantrel::testing
