/*
 * Stands in for an installed app in the page tests: it fills the fake bundle with recognisable
 * texts, launches, switches tabs, taps rows and counts them. The table helpers look up the top
 * page of the selected stack at the time of the call, so a launch has to come first.
 */
#include "pages/pages_test_support.h"

#include <gtest/gtest.h>

#include "platform/ui/tab_container.h"
#include "store/settings_keys.h"

namespace vantrel::testing {

PagesPlatform::PagesPlatform() {
  for (const char* key : {"MEVC_NO1", "MEVC_NO2",  "MEVC_NO3", "MEVC_NO5", "MEVC_NO6", "MEVC_NO7",
                          "MEVC_NO8", "MEVC_NO10", "ASTV_NO0", "ASTV_NO1", "ABVC_NO0", "ABVC_NO1",
                          "ABVC_NO2", "ABVC_NO3",  "ABVC_NO4", "QUVC_NO0", "QUVC_NO1", "QUVC_NO2",
                          "QUVC_NO3", "QUVC_NO4",  "QUVC_NO5", "QUVC_NO6", "PRVC_NO0"})
    fakeBundle.strings[key] = std::string("[") + key + "]";
  // Has no brackets because the privacy tests expect it to end up in a file name, privacy_en.html.
  fakeBundle.strings["PRVC_NO1"] = "privacy_en";
  appConfig.supportMail = "support@vantrel.example";
}

void PagesPlatform::launchOnMenu(const Value& openAdsPage) {
  if (!openAdsPage.isNull()) standard.setObject(openAdsPage, keys::kOpenAdsPage);
  launch();
  // Counted from the end, so the number of tabs does not matter: with three, the index is 2.
  onMain([this] { tabs().setSelectedIndex(long(tabs().viewControllers().size()) - 1); });
}

ui::TableView& PagesPlatform::topTable() {
  ui::TableView* table =
      selectedStack().topViewController()->view().find<ui::TableView>("tableView");
  EXPECT_NE(table, nullptr);
  return *table;
}

void PagesPlatform::tapRow(long section, long row) {
  onMain([this, section, row] { topTable().tapRow({section, row}); });
}

std::vector<long> rowCounts(ui::TableView& table) {
  std::vector<long> counts;
  for (long section = 0; section < table.numberOfSections(); ++section)
    counts.push_back(table.numberOfRowsInSection(section));
  return counts;
}

}  // namespace vantrel::testing
