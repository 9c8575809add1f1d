/*
 * Checks which questions the quest page lists, depending on the ads switch stored before the
 * launch. Each case launches a fresh app, pushes the page onto the menu's stack and reads the
 * entries back from the table's cells. The texts are the bracketed keys of the fake bundle, so an
 * entry shows which keys it was made from.
 */
#include "pages/quest_view_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pages/pages_test_support.h"
#include "platform/color.h"
#include "platform/ui/controls.h"
#include "store/settings_keys.h"

namespace vantrel {
namespace {

using testing::PagesPlatform;

// The defaulted comparison lets whole lists be compared at once, order included.
struct Entry {
  std::string title, detail;
  friend bool operator==(const Entry&, const Entry&) = default;
};

// Reads the table as one entry per section, from row 0. The labels are found by their tags, 100
// for the title and 200 for the detail; a missing label gives an empty text, which then fails the
// comparison.
std::vector<Entry> shownEntries(ui::TableView& table) {
  std::vector<Entry> entries;
  for (long section = 0; section < table.numberOfSections(); ++section) {
    EXPECT_EQ(table.numberOfRowsInSection(section), 1);
    ui::TableViewCell* cell = table.cellForRow({section, 0});
    // A section without a cell is left out, so the list comes out shorter than expected.
    if (!cell) continue;
    EXPECT_EQ(cell->reuseIdentifier(), "questCell");
    EXPECT_EQ(cell->frame().height, 110) << "whatever the length of the answer";
    auto* title = cell->viewWithTagAs<ui::Label>(100);
    auto* detail = cell->viewWithTagAs<ui::Label>(200);
    entries.push_back({title ? title->text() : "", detail ? detail->text() : ""});
  }
  return entries;
}

TEST(QuestViewControllerTest, TheEntriesFollowTheSwitchAtLoad) {
  const Entry tunnel{"[QUVC_NO1]", "[QUVC_NO2]"};
  const Entry browser{"[QUVC_NO3]", "[QUVC_NO4]"};
  const Entry speed{"[QUVC_NO5]", "[QUVC_NO6]"};
  struct Case {
    const char* name;
    Value openAdsPage;
    std::vector<Entry> entries;
  };
  // An absent switch counts as off: the tunnel entry is missing in both cases.
  const Case cases[] = {
      {"switch on", true, {tunnel, browser, speed}},
      {"switch off", false, {browser, speed}},
      {"absent", Value(), {browser, speed}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PagesPlatform platform;
    platform.launchOnMenu(c.openAdsPage);
    platform.onMain([&] {
      platform.selectedStack().pushViewController(
          platform.qtUi.controllers().create("QuestViewController"), true);
    });
    auto* page = platform.top<QuestViewController>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->navigationItem().title(), "[QUVC_NO0]");
    EXPECT_EQ(page->view().backgroundColor(), (Color{0.949, 0.949, 0.949, 1.0}));
    EXPECT_EQ(shownEntries(platform.topTable()), c.entries);
    // A switch turned on later changes nothing on this page.
    platform.standard.setObject(true, keys::kOpenAdsPage);
    // Reloading makes the table ask for its rows again. A page that read the switch at this point
    // would gain the tunnel entry in the last two cases.
    platform.onMain([&] { platform.topTable().reloadData(); });
    EXPECT_EQ(shownEntries(platform.topTable()), c.entries);
    // Rows react to no tap.
    platform.tapRow(0, 0);
    EXPECT_EQ(platform.top<QuestViewController>(), page);
    EXPECT_EQ(page->presentedViewController(), nullptr);
  }
}

}  // namespace
}  // namespace vantrel
