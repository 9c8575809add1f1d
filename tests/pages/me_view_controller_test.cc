/*
 * Checks which rows the menu page lists and what each of them opens: a share sheet, a mail, a
 * tutorial video or the about page. Much of this depends on one stored switch, kOpenAdsPage, which
 * the tests change at different moments to separate what the page settles at load, on the
 * notification and at the tap. Rows are tapped by section and position, so the meaning of an index
 * in section 1 depends on whether the tunnel row has been added.
 */
#include "pages/me_view_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pages/about_view_controller.h"
#include "pages/pages_test_support.h"
#include "pages/video_view_controller.h"
#include "platform/ui/activity_view_controller.h"
#include "platform/ui/controls.h"
#include "platform/ui/mail_compose.h"
#include "shell/shell_notifications.h"
#include "store/settings_keys.h"

namespace vantrel {
namespace {

using testing::PagesPlatform;
using testing::rowCounts;

// A missing cell or label still adds an entry, so positions keep matching the rows and a failure
// shows where the gap is. The title has tag 200 here, while on the about page 200 is the detail.
std::vector<std::string> titlesOf(ui::TableView& table, long section) {
  std::vector<std::string> titles;
  for (long row = 0; row < table.numberOfRowsInSection(section); ++row) {
    ui::TableViewCell* cell = table.cellForRow({section, row});
    auto* label = cell ? cell->viewWithTagAs<ui::Label>(200) : nullptr;
    titles.push_back(label ? label->text() : "(no cell)");
  }
  return titles;
}

// The switch alone does not change a loaded table; the tunnel row appears when the notification
// arrives and the switch is on by then.
TEST(MeViewControllerTest, SectionsFollowTheSwitchAtLoadAndTheNotification) {
  struct Case {
    const char* name;
    Value atLoad;
    std::vector<long> loaded;
    // "OpenAdsPage" when "OpenNotification" arrives, and the rows then.
    bool whenNotified;
    std::vector<long> notified;
  };
  // The row counts are per section, so {3, 1, 1} against {3, 2, 1} is the difference of the one
  // tunnel row. Value() stands for a switch that is absent, which loads the same rows as false.
  const Case cases[] = {
      {"switch on at load: nothing to add, no subscription", true, {3, 2, 1}, true, {3, 2, 1}},
      {"absent at load, then switched on", Value(), {3, 1, 1}, true, {3, 2, 1}},
      {"off at load, still off when notified", false, {3, 1, 1}, false, {3, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PagesPlatform platform;
    platform.launchOnMenu(c.atLoad);
    auto* menu = platform.top<MeViewController>();
    ASSERT_NE(menu, nullptr);
    ui::TableView& table = platform.topTable();
    EXPECT_EQ(rowCounts(table), c.loaded);
    EXPECT_EQ(titlesOf(table, 0),
              (std::vector<std::string>{"[MEVC_NO1]", "[MEVC_NO2]", "[MEVC_NO3]"}));
    EXPECT_EQ(titlesOf(table, 2), std::vector<std::string>{"[MEVC_NO7]"});

    // Stored before the notification is posted, because the page looks at the switch when the
    // notification arrives.
    platform.standard.setObject(c.whenNotified, keys::kOpenAdsPage);
    platform.post(kOpenNotification);
    EXPECT_EQ(rowCounts(table), c.notified) << "the table shows what the list holds";
    // The added row goes in front, which moves the browser row, [MEVC_NO6], from position 0 to 1.
    if (c.notified[1] == 2)
      EXPECT_EQ(titlesOf(table, 1), (std::vector<std::string>{"[MEVC_NO5]", "[MEVC_NO6]"}));
    else
      EXPECT_EQ(titlesOf(table, 1), std::vector<std::string>{"[MEVC_NO6]"});
  }
}

// Switching on and then off again, with a notification each time, must leave two rows in section
// 1: the page adds the tunnel row but does not take it away.
TEST(MeViewControllerTest, TheTunnelRowStaysOnceAddedAndIconsAndGeometryAreTheMenus) {
  PagesPlatform platform;
  platform.launchOnMenu(false);
  auto* menu = platform.top<MeViewController>();
  ASSERT_NE(menu, nullptr);
  platform.standard.setObject(true, keys::kOpenAdsPage);
  platform.post(kOpenNotification);
  platform.standard.setObject(false, keys::kOpenAdsPage);
  platform.post(kOpenNotification);
  ui::TableView& table = platform.topTable();
  EXPECT_EQ(rowCounts(table), (std::vector<long>{3, 2, 1}));

  // Indexed by section, then row, in the same order as the table; the numbering has no 04.
  const std::vector<std::vector<std::string>> icons{
      {"MeListIcon01", "MeListIcon02", "MeListIcon03"},
      {"MeListIcon05", "MeListIcon06"},
      {"MeListIcon07"}};
  for (long section = 0; section < 3; ++section) {
    // Only the first section has the taller header.
    EXPECT_EQ(menu->heightForHeaderInSection(table, section), section == 0 ? 20 : 10);
    EXPECT_EQ(menu->heightForFooterInSection(table, section), 10);
    for (long row = 0; row < table.numberOfRowsInSection(section); ++row) {
      ui::TableViewCell* cell = table.cellForRow({section, row});
      ASSERT_NE(cell, nullptr);
      EXPECT_EQ(cell->reuseIdentifier(), "meCell");
      EXPECT_EQ(cell->frame().height, 44);
      auto* icon = cell->viewWithTagAs<ui::ImageView>(100);
      ASSERT_NE(icon, nullptr);
      EXPECT_EQ(icon->image().name, icons[std::size_t(section)][std::size_t(row)]);
    }
  }
}

TEST(MeViewControllerTest, TheShareTextFollowsTheSwitchAtTheTap) {
  PagesPlatform platform;
  platform.launchOnMenu(false);
  auto* menu = platform.top<MeViewController>();
  ASSERT_NE(menu, nullptr);
  // Off, on and off again without any notification: the text must follow the stored value at each
  // tap, and a text kept from load or from the first tap would fail in the second or third round.
  for (bool open : {false, true, false}) {
    SCOPED_TRACE(open ? "switch on" : "switch off");
    platform.standard.setObject(open, keys::kOpenAdsPage);
    platform.tapRow(0, 1);
    auto* sheet = dynamic_cast<ui::ActivityViewController*>(menu->presentedViewController());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->activityItems(),
              std::vector<std::string>{open ? "[MEVC_NO8]" : "[MEVC_NO10]"});
    EXPECT_EQ(sheet->excludedActivityTypes(), std::vector<std::string>{ui::kActivityTypeAirDrop});
    // Fetched again after the tap; the comparison is by address, so the sheet must be anchored to
    // the very cell the table shows.
    ui::TableViewCell* cell = platform.topTable().cellForRow({0, 1});
    EXPECT_EQ(sheet->popoverSourceView(), cell) << "anchored to the tapped cell";
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(sheet->popoverSourceRect(), cell->bounds());
    EXPECT_FALSE(platform.topTable().indexPathForSelectedRow()) << "the row is deselected";
    // Closed on the main queue so that the next round starts with nothing presented; the sheet
    // pointer is not used after this.
    platform.onMain([sheet] { sheet->dismiss(true); });
    EXPECT_EQ(menu->presentedViewController(), nullptr);
  }
}

TEST(MeViewControllerTest, TheFeedbackBodyIsTheFormatWithTheValuesAsTheyAre) {
  struct Case {
    std::string model, system, version, body;
  };
  // Values go in without trimming or escaping. The third case shows it: " iPad <b>" after "Device:
  // " gives two spaces and leaves the tag as it is. An empty version leaves the label with its
  // trailing space.
  const Case cases[] = {
      {"iPhone 7", "10.3.1", "1.2",
       "<br><br><br>AppName:Vantrel Pro<br>Device: iPhone 7<br>iOS: 10.3.1<br>Version: 1.2"},
      {"Simulator", "11.4", "",
       "<br><br><br>AppName:Vantrel Pro<br>Device: Simulator<br>iOS: 11.4<br>Version: "},
      {" iPad <b>", " 9.0 ", " 2 ",
       "<br><br><br>AppName:Vantrel Pro<br>Device:  iPad <b><br>iOS:  9.0 <br>Version:  2 "},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MeViewController::feedbackBody(c.model, c.system, c.version), c.body) << c.body;
}

TEST(MeViewControllerTest, TheFeedbackRowComposesTheMailAndEveryOutcomeDismissesIt) {
  // Each outcome gets a platform of its own, and each must end with nothing presented, a failed
  // sending included.
  for (ui::MailComposeResult result :
       {ui::MailComposeResult::Cancelled, ui::MailComposeResult::Sent, ui::MailComposeResult::Saved,
        ui::MailComposeResult::Failed}) {
    SCOPED_TRACE(int(result));
    PagesPlatform platform;
    platform.qtUi.setCanSendMail(true);
    // The body must show the readable name, so the machine identifier iPhone9,3 becomes "iPhone
    // 7".
    platform.fakeDevice.machine = "iPhone9,3";
    platform.fakeDevice.version = "10.3.1";
    // An empty dictionary means the bundle has no version to offer, which is the case the expected
    // body ends with.
    platform.fakeBundle.info = Dictionary{};
    platform.launchOnMenu(true);
    auto* menu = platform.top<MeViewController>();
    ASSERT_NE(menu, nullptr);
    platform.tapRow(0, 2);
    auto* mail = dynamic_cast<ui::MailComposeViewController*>(menu->presentedViewController());
    ASSERT_NE(mail, nullptr);
    EXPECT_EQ(mail->toRecipients(), std::vector<std::string>{"support@vantrel.example"});
    EXPECT_EQ(mail->subject(), "[MEVC_NO3]");
    EXPECT_EQ(mail->messageBody(),
              "<br><br><br>AppName:Vantrel Pro<br>Device: iPhone 7<br>iOS: 10.3.1<br>Version: ")
        << "no application version: nothing after the label";
    EXPECT_TRUE(mail->isHTML());
    platform.onMain([mail, result] { mail->finish(result); });
    EXPECT_EQ(menu->presentedViewController(), nullptr);
  }
}

// The tap must have no visible effect of any kind: nothing is presented, and the stack still holds
// the menu alone.
TEST(MeViewControllerTest, ADeviceWithoutMailShowsNothing) {
  PagesPlatform platform;
  platform.qtUi.setCanSendMail(false);
  platform.launchOnMenu(true);
  auto* menu = platform.top<MeViewController>();
  ASSERT_NE(menu, nullptr);
  platform.tapRow(0, 2);
  EXPECT_EQ(menu->presentedViewController(), nullptr);
  EXPECT_EQ(platform.selectedStack().viewControllers().size(), 1u);
}

// Two moments matter here: the rows are those from load, while the browser row picks its video by
// the switch at the tap.
TEST(MeViewControllerTest, TheTutorialRowsPlayTheVideoTheSwitchNamesAtTheTap) {
  struct Case {
    const char* name;
    bool atTap;
    long row;  // in section 1
    const char* video;
  };
  const Case cases[] = {
      {"tunnel tutorial", true, 0, "AdBlockName"},
      {"browser tutorial, switch on", true, 1, "SafariBlockName"},
      {"browser tutorial, switch turned off since load", false, 1, "SafariName"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PagesPlatform platform;
    platform.launchOnMenu(true);
    // Changed without a notification, so the table keeps both rows; in the third case row 1 is
    // still the browser's, but now plays "SafariName".
    platform.standard.setObject(c.atTap, keys::kOpenAdsPage);
    platform.tapRow(1, c.row);
    auto* video = platform.top<VideoViewController>();
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->name(), c.video);
  }
  PagesPlatform platform;
  // Loaded with the switch off, section 1 has a single row, so position 0 is the browser's and not
  // the tunnel's as in the cases above.
  platform.launchOnMenu(false);
  platform.standard.setObject(true, keys::kOpenAdsPage);
  platform.tapRow(1, 0);
  ASSERT_NE(platform.top<VideoViewController>(), nullptr);
  EXPECT_EQ(platform.top<VideoViewController>()->name(), "SafariBlockName")
      << "switched on after load, without the notification: the one row is the browser's";
}

TEST(MeViewControllerTest, TheAboutRowPushesTheAboutPage) {
  PagesPlatform platform;
  platform.launchOnMenu(true);
  platform.tapRow(2, 0);
  // The menu and the page pushed on it.
  ASSERT_EQ(platform.selectedStack().viewControllers().size(), 2u);
  EXPECT_NE(platform.top<AboutViewController>(), nullptr);
  EXPECT_EQ(platform.selectedStack().topViewController()->navigationItem().title(), "[ABVC_NO0]");
}

}  // namespace
}  // namespace vantrel
