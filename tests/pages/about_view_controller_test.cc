/*
 * Checks the about page's rows, table height, update check and navigation against a development
 * server whose getUpInfo reply each test chooses. Opening the page starts a quiet check, so a
 * reply has to be written before openAbout is called, and waitForAnswers has to pass before the
 * rows after the check are read. The visible state of the table is gathered into one Shown value,
 * so that a whole state is compared at once.
 */
#include "pages/about_view_controller.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pages/pages_test_support.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/controls.h"
#include "store/settings_keys.h"
#include "support/devserver_process.h"

namespace vantrel {
namespace {

using testing::DevserverOptions;
using testing::DevserverProcess;
using testing::PagesPlatform;

// The two replies differ in content alone; isOpen is true in both. The tests therefore show that
// an empty content list, not the flag, is what makes a reply count as no news.
constexpr const char* kNotesReply =
    R"({"success": true, "ver": 3, "info": {"isOpen": true, "content": ["Faster lists"]}})";
constexpr const char* kNoNotesReply =
    R"({"success": true, "ver": 3, "info": {"isOpen": true, "content": []}})";
// The table's height in AboutViewController.ui.
constexpr double kLaidOutHeight = 192;

// The three vectors run in parallel, with one entry for each cell that was found. The defaulted
// comparison covers the height too, so a right set of rows at a wrong height still fails.
struct Shown {
  std::vector<std::string> titles;
  // The detail texts on screen ("" when hidden).
  std::vector<std::string> details;
  std::vector<bool> disclosure;
  double tableHeight = 0;
  friend bool operator==(const Shown&, const Shown&) = default;
};

// Lets a failed expectation print the state readably: kTwoRows comes out as "{[ABVC_NO1]()>
// [ABVC_NO2]()> height 128}".
std::ostream& operator<<(std::ostream& out, const Shown& shown) {
  out << "{";
  for (std::size_t i = 0; i < shown.titles.size(); ++i)
    out << shown.titles[i] << "(" << shown.details[i] << ")" << (shown.disclosure[i] ? ">" : "")
        << " ";
  return out << "height " << shown.tableHeight << "}";
}

// Reads row 0 of each section, as the page gives every row its own section. A section without a
// cell is left out, which shortens the vectors and makes the comparison with the constants fail.
Shown shownRows(ui::TableView& table) {
  Shown shown;
  shown.tableHeight = table.frame().height;
  for (long section = 0; section < table.numberOfSections(); ++section) {
    ui::TableViewCell* cell = table.cellForRow({section, 0});
    if (!cell) continue;
    auto* title = cell->viewWithTagAs<ui::Label>(100);
    auto* detail = cell->viewWithTagAs<ui::Label>(200);
    shown.titles.push_back(title ? title->text() : "");
    shown.details.push_back(detail && !detail->isHidden() ? detail->text() : "");
    shown.disclosure.push_back(cell->accessoryType() == ui::CellAccessory::DisclosureIndicator);
  }
  return shown;
}

// Each row takes a third of the laid-out height, so two rows need 192 * 2 / 3 = 128. The result is
// exact in a double, and plain equality is enough.
const Shown kTwoRows{{"[ABVC_NO1]", "[ABVC_NO2]"}, {"", ""}, {true, true}, kLaidOutHeight * 2 / 3};
const Shown kThreeRows{
    {"[ABVC_NO1]", "[ABVC_NO2]", "[ABVC_NO3]"}, {"", "", ""}, {true, true, false}, kLaidOutHeight};
const Shown kThreeRowsWithNews{{"[ABVC_NO1]", "[ABVC_NO2]", "[ABVC_NO3]"},
                               {"", "", "[ABVC_NO4]"},
                               {true, true, false},
                               kLaidOutHeight};

// Opens the about page from the menu of an application talking to `server`.
// Opens the about page from the menu. `atOpen` runs in the task of the tap, so that it sees the
// rows before the reply to the page's quiet check can be handled (which the pump after the tap
// may already do when the server is quick).
AboutViewController* openAbout(PagesPlatform& platform, const DevserverProcess& server,
                               const std::function<void()>& atOpen = {}) {
  // Comes before the tap, because the page asks the server as soon as it opens.
  platform.useServer(server);
  platform.launchOnMenu(true);
  platform.onMain([&] {
    platform.topTable().tapRow({2, 0});
    // The tap has pushed the page by now, so topTable() inside atOpen is already the about page's
    // table and no longer the menu's.
    if (atOpen) atOpen();
  });
  return platform.top<AboutViewController>();
}

// The stored flag decides the rows at load, and the check can only add to them: notes bring the
// third row and its detail, but a reply without notes leaves a row that was already there.
TEST(AboutViewControllerTest, RowsAndTableHeightFollowTheStoredFlagAndTheQuietCheck) {
  struct Case {
    const char* name;
    bool needUpdate;
    const char* reply;
    Shown atLoad;
    Shown afterCheck;
  };
  const Case cases[] = {
      {"update known, notes", true, kNotesReply, kThreeRows, kThreeRowsWithNews},
      {"update known, no notes", true, kNoNotesReply, kThreeRows, kThreeRows},
      {"none known, notes", false, kNotesReply, kTwoRows, kThreeRowsWithNews},
      {"none known, no notes", false, kNoNotesReply, kTwoRows, kTwoRows},
  };
  DevserverProcess server;
  ASSERT_TRUE(server.running()) << server.error();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.writeReply("getUpInfo", c.reply);
    // A new platform for each case starts from clean settings and an answer count of 0; the server
    // is shared and only its reply changes.
    PagesPlatform platform;
    platform.standard.setObject(c.needUpdate, keys::kNeedUpdate);
    // Empty until the callback has run, so a page that never opened cannot pass for one with no
    // rows.
    std::optional<Shown> atLoad;
    AboutViewController* about =
        openAbout(platform, server, [&] { atLoad = shownRows(platform.topTable()); });
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->navigationItem().title(), "[ABVC_NO0]");
    EXPECT_EQ(about->view().find<ui::Label>("versionInfo")->text(), "Vantrel Pro 1.2");
    // The laid-out height stays 192 even in the cases where the table itself has shrunk to 128.
    EXPECT_EQ(about->tableViewRect().height, kLaidOutHeight);
    EXPECT_EQ(atLoad, c.atLoad);
    ASSERT_TRUE(platform.waitForAnswers(1));
    EXPECT_EQ(shownRows(platform.topTable()), c.afterCheck);
  }
}

// No flag is stored here, so the two rows are what the page shows at load, and the error reply
// must neither add the third nor mark an update as new.
TEST(AboutViewControllerTest, AFailedCheckChangesNothing) {
  DevserverOptions failing;
  failing.fault = "status:500";
  DevserverProcess server(failing);
  ASSERT_TRUE(server.running()) << server.error();
  PagesPlatform platform;
  AboutViewController* about = openAbout(platform, server);
  ASSERT_NE(about, nullptr);
  ASSERT_TRUE(platform.waitForAnswers(1));
  EXPECT_EQ(shownRows(platform.topTable()), kTwoRows);
  EXPECT_FALSE(about->hasNew());
}

TEST(AboutViewControllerTest, TheUpdateRowChecksWithTheIndicatorAndTheAlert) {
  DevserverProcess server;
  ASSERT_TRUE(server.running()) << server.error();
  server.writeReply("getUpInfo", kNotesReply);
  PagesPlatform platform;
  // The stored flag puts the third row in the table from the start, which is the row tapped below.
  platform.standard.setObject(true, keys::kNeedUpdate);
  AboutViewController* about = openAbout(platform, server);
  ASSERT_NE(about, nullptr);
  ASSERT_TRUE(platform.waitForAnswers(1));
  EXPECT_TRUE(about->hasNew());

  // The second reply has no notes, so the tap must turn hasNew() back from true to false.
  server.writeReply("getUpInfo", kNoNotesReply);
  platform.tapRow(2, 0);
  // Looked for before the answer is awaited: the indicator has to appear with the tap itself.
  EXPECT_NE(about->view().viewNamed("progressIndicator"), nullptr);
  // The count is cumulative: the quiet check was the first answer, the tap's check is the second.
  ASSERT_TRUE(platform.waitForAnswers(2));
  platform.advance(1);  // the indicator fades out
  EXPECT_EQ(about->view().viewNamed("progressIndicator"), nullptr);
  auto* alert = dynamic_cast<ui::AlertController*>(about->presentedViewController());
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->message(), "");
  EXPECT_FALSE(about->hasNew());
  EXPECT_EQ(shownRows(platform.topTable()), kThreeRows) << "the row stays, its detail hides";
}

TEST(AboutViewControllerTest, ThePrivacyAndFaqRowsOpenTheirPages) {
  DevserverProcess server;
  ASSERT_TRUE(server.running()) << server.error();
  PagesPlatform platform;
  ASSERT_NE(openAbout(platform, server), nullptr);
  platform.tapRow(1, 0);
  EXPECT_EQ(platform.selectedStack().topViewController()->navigationItem().title(), "[QUVC_NO0]");
  // Back to the about page first, since the next tap goes to whichever table is on top.
  platform.onMain([&] { platform.selectedStack().popViewControllerAnimated(true); });
  platform.tapRow(0, 0);
  EXPECT_EQ(platform.selectedStack().topViewController()->navigationItem().title(), "[PRVC_NO0]");
}

}  // namespace
}  // namespace vantrel
