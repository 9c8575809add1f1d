/*
 * Checks the content-blocker page from its stored switches to the merged rules file and the
 * reloads that follow a change. The tests flip a category switch, then compare the group store,
 * the counters in the standard store, the rules file and the reloads recorded by the fake content
 * blocker. A reload stays pending until the test completes it, so the order of flips and
 * completions decides what is running and what waits. Further tests cover background tasks, the
 * return to the foreground, row heights and the tutorial row.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "page_fixture.h"
#include "pages/video_view_controller.h"
#include "platform/json.h"
#include "platform/notification_center.h"
#include "platform/read_file.h"
#include "platform/ui/navigation_controller.h"
#include "store/settings_keys.h"

namespace vantrel::testing {
namespace {

// Builds the stored form of the switches: seven booleans, true at the given rows. sevenWith({1,
// 6}) is false, true, false, false, false, false, true. Rows must be below 7, as the index is not
// checked.
Value sevenWith(std::initializer_list<std::size_t> on) {
  Array list(7, Value(false));
  for (std::size_t i : on) list[i] = true;
  return Value(std::move(list));
}

// A missing file reads as empty text, so a text that does not parse as JSON gives a null value and
// the comparison fails instead of the read.
Value jsonFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return readJson(text.str()).value_or(Value());
}

// Joins the named rule lists in the order given, which is the order the merged file must have.
// Each resource must hold a JSON array, since the result of asArray is dereferenced unchecked.
Value rulesOf(std::initializer_list<const char*> resources) {
  Array rules;
  for (const char* name : resources) {
    const Value list = jsonFile(sourceResources() / (std::string(name) + ".json"));
    rules.insert(rules.end(), list.asArray()->begin(), list.asArray()->end());
  }
  return Value(std::move(rules));
}

TEST_F(SafariPageTest, AFirstLaunchStoresSevenFalseValuesAndShowsEverySwitchOff) {
  launch();
  EXPECT_EQ(groupValue(keys::kSafariSwitch), sevenWith({}));
  ui::TableView* table = page().tableView();
  ASSERT_TRUE(table);
  EXPECT_EQ(table->numberOfSections(), 2);
  EXPECT_EQ(table->numberOfRowsInSection(0), 7);
  EXPECT_EQ(table->numberOfRowsInSection(1), 1);
  for (long row = 0; row < 7; ++row) {
    ASSERT_TRUE(categorySwitch(row)) << row;
    EXPECT_FALSE(categorySwitch(row)->isOn()) << row;
    EXPECT_EQ(categorySwitch(row)->index(), row);
  }
  // The launch asks for the state once, and for this application's own blocker.
  EXPECT_EQ(platform_.contentBlocker.stateQueries(),
            std::vector<std::string>{platform_.appConfig.contentBlockerIdentifier()});
}

TEST_F(SafariPageTest, StoredSwitchStatesShowAsStored) {
  // Stored before the launch, because the page reads the switches as it loads.
  platform_.suiteStore(group())->setObject(sevenWith({1, 6}), keys::kSafariSwitch);
  launch();
  for (long row = 0; row < 7; ++row)
    EXPECT_EQ(categorySwitch(row)->isOn(), row == 1 || row == 6) << row;
}

// A category turned on before the blocker is known to be enabled, by platform version.
struct SwitchOnCase {
  const char* systemVersion;
  // What the switch shows after the flip; the stored choice is expected to be on in either case.
  bool switchStaysOn;
  bool takenAsEnabled;  // "BlockerStateEnable", counted, merged and reloaded
};

class SwitchOnWithTheBlockerOff : public SafariPageTest,
                                  public ::testing::WithParamInterface<SwitchOnCase> {};

TEST_P(SwitchOnWithTheBlockerOff, ShowsTheGuideAndKeepsTheChoice) {
  const SwitchOnCase& c = GetParam();
  platform_.fakeDevice.version = c.systemVersion;
  launch();
  // Answers a query only if one is pending, so the same steps serve platform versions that start
  // one and those that do not.
  if (platform_.contentBlocker.pendingStateQueries() > 0) answerState(false);
  platform_.pump();
  // The page is on screen: the check at load already showed a guide; close it.
  if (AlertSettingView* shown = AlertSettingView::shownOn(platform_.tabs().view())) {
    platform_.onMain([shown] { shown->clickCloseBtn(*shown->settingBtn.get()); });
  }
  ASSERT_EQ(guides(), 0);

  flip(2, true);
  EXPECT_EQ(guides(), 1);
  EXPECT_EQ(categorySwitch(2)->isOn(), c.switchStaysOn);
  // The choice is kept even where the switch springs back: on 11.2 the switch shows off while row
  // 2 is true in both the store and the page's data.
  EXPECT_EQ(groupValue(keys::kSafariSwitch), sevenWith({2}));
  EXPECT_EQ(page().dataList()[std::size_t(0)][std::size_t(2)]["on"], Value(true));
  // A null value here means that nothing was stored under the key, which differs from a stored
  // false.
  EXPECT_EQ(platform_.standard.objectForKey(keys::kBlockerStateEnable),
            c.takenAsEnabled ? Value(true) : Value());
  EXPECT_EQ(platform_.standard.objectForKey(keys::kSafariBlockerTimes),
            c.takenAsEnabled ? Value(Array{0, 0, 1, 0, 0, 0, 0}) : Value());
  EXPECT_EQ(std::filesystem::exists(rulesFile()), c.takenAsEnabled);
  EXPECT_EQ(platform_.contentBlocker.reloads().size(), c.takenAsEnabled ? 1u : 0u);

  // Once taken as enabled, a later switch-on shows no guide.
  if (c.takenAsEnabled) {
    platform_.onMain([this] {
      AlertSettingView::shownOn(platform_.tabs().view())->clickCloseBtn(*categorySwitch(2));
    });
    flip(3, true);
    EXPECT_EQ(guides(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(PlatformVersions, SwitchOnWithTheBlockerOff,
                         ::testing::Values(SwitchOnCase{"11.2", false, false},
                                           SwitchOnCase{"10.0", false, false},
                                           SwitchOnCase{"9.3.5", true, true}));

TEST_F(SafariPageTest, WithTheBlockerEnabledChangesAreCountedMergedAndReloadedBothWays) {
  launch();
  answerState(true);

  flip(0, true);
  EXPECT_EQ(platform_.standard.objectForKey(keys::kSafariBlockerTimes),
            Value(Array{1, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(jsonFile(rulesFile()), rulesOf({"AdsBlockList"}));
  // The reload must be completed before the next flip, or that change would wait instead of
  // starting a reload of its own.
  EXPECT_EQ(platform_.contentBlocker.reloads().size(), 1u);
  platform_.contentBlocker.completeReload();

  flip(2, true);
  EXPECT_EQ(jsonFile(rulesFile()), rulesOf({"AdsBlockList", "ImageBlockList"}));
  platform_.contentBlocker.completeReload();

  // Off: merged and reloaded, not counted.
  flip(2, false);
  // Flipped while the reload for row 2 is still running, so this change starts none yet: two
  // reloads from switching on and one from switching off make three.
  flip(0, false);
  EXPECT_EQ(platform_.standard.objectForKey(keys::kSafariBlockerTimes),
            Value(Array{1, 0, 1, 0, 0, 0, 0}));
  EXPECT_EQ(groupValue(keys::kSafariSwitch), sevenWith({}));
  // The last category off leaves the last rules in place; the reload is asked for all the same.
  EXPECT_EQ(jsonFile(rulesFile()), rulesOf({"AdsBlockList"}));
  EXPECT_EQ(platform_.contentBlocker.reloads().size(), 3u);
  EXPECT_EQ(page().reloadState().reloadCount, 1) << "the second change waits for the reload";
  // The first completion ends the third reload and starts the waiting one, the fourth; the second
  // completion ends that.
  platform_.contentBlocker.completeReload();
  platform_.contentBlocker.completeReload();
  EXPECT_EQ(platform_.contentBlocker.reloads().size(), 4u);

  // Row 0 was counted once before, so switching it on again gives 2, while row 2 keeps its 1.
  flip(0, true);
  EXPECT_EQ(platform_.standard.objectForKey(keys::kSafariBlockerTimes),
            Value(Array{2, 0, 1, 0, 0, 0, 0}));
}

TEST_F(SafariPageTest, AFailingReloadIsRetriedUpToItsCapAndThePageStaysUsable) {
  launch();
  answerState(true);
  flip(4, true);
  // The flip starts the first reload and the first three failures each start another, which makes
  // four. The fourth failure starts none and leaves the page idle.
  for (int attempt = 0; attempt < 4; ++attempt)
    platform_.contentBlocker.completeReload("the rules file Blocker.json is not a JSON array");
  EXPECT_EQ(platform_.contentBlocker.reloads().size(), 4u);
  EXPECT_FALSE(page().reloadState().reloading);

  // A new change after the cap starts a fresh reload, the fifth, and both choices stay stored.
  flip(5, true);
  EXPECT_EQ(platform_.contentBlocker.reloads().size(), 5u);
  EXPECT_EQ(groupValue(keys::kSafariSwitch), sevenWith({4, 5}));
}

TEST_F(SafariPageTest, EnteringTheBackgroundDuringAReloadBeginsABackgroundTask) {
  launch();
  answerState(true);
  platform_.post(kDidEnterBackgroundNotification);
  EXPECT_TRUE(platform_.app.backgroundTasks.empty()) << "idle: no task";

  flip(1, true);
  ASSERT_TRUE(page().reloadState().reloading);
  platform_.post(kDidEnterBackgroundNotification);
  ASSERT_EQ(platform_.app.backgroundTasks.size(), 1u);
  // Copies the task's number and expiry handler out of the container, so both stay usable when the
  // expiry changes it.
  const auto [task, expire] = *platform_.app.backgroundTasks.begin();
  EXPECT_EQ(page().backgroundTask(), task);

  // The reload ending does not end the task; its expiry does.
  platform_.contentBlocker.completeReload();
  EXPECT_TRUE(platform_.app.endedBackgroundTasks.empty());
  platform_.onMain(expire);
  EXPECT_EQ(platform_.app.endedBackgroundTasks, std::vector<long>{task});
  EXPECT_EQ(page().backgroundTask(), Application::kBackgroundTaskInvalid);
}

TEST_F(SafariPageTest, ReturningToTheForegroundAsksAgainAndFetchesTheLists) {
  launch();
  answerState(false);
  // Taken as a baseline, so that requests sent during the launch do not count towards the one
  // expected on return.
  const std::size_t requests = platform_.https.sent().size();
  platform_.post(kWillEnterForegroundNotification);
  EXPECT_EQ(platform_.contentBlocker.pendingStateQueries(), 1u);
  answerState(true);
  EXPECT_TRUE(page().blockerStateEnable());
  ASSERT_EQ(platform_.https.sent().size(), requests + 1);
  EXPECT_NE(platform_.https.sent().back().url.find("listAafari"), std::string::npos);

  // A failed query leaves the state as it was.
  platform_.post(kWillEnterForegroundNotification);
  // An empty state with an error text stands for a query that failed, as opposed to one answered
  // with false.
  platform_.contentBlocker.completeStateQuery(std::nullopt, "no such extension");
  platform_.pump();
  EXPECT_TRUE(page().blockerStateEnable());
}

TEST(SafariBlockRowHeight, ByLanguageAndScreenWidth) {
  struct Case {
    const char* language;
    double width;
    double height;
  };
  // The English cases sit on both sides of each limit: 60 up to a width of 320, 55 from 321 to 375
  // and 50 from 376. Chinese gives 50 at each width tried, and an empty language gives the English
  // 60 at 320.
  for (const Case& c : {Case{"zh", 320, 50}, Case{"zh", 375, 50}, Case{"zh", 414, 50},
                        Case{"en", 320, 60}, Case{"en", 321, 55}, Case{"en", 375, 55},
                        Case{"en", 376, 50}, Case{"en", 414, 50}, Case{"", 320, 60}})
    EXPECT_EQ(safariBlockRowHeight(c.language, c.width), c.height) << c.language << " " << c.width;
}

TEST_F(SafariPageTest, RowsTakeTheirHeightFromTheScreenAndTheSectionsTheirGaps) {
  // Set before the launch, so the table is laid out for this width; 320 gives rows of 60 in
  // English.
  platform_.fakeDevice.width = 320;
  launch();
  ui::TableView* table = page().tableView();
  EXPECT_EQ(table->rectForRow({0, 0}), (ui::Rect{0, 20, table->frame().width, 60}));
  // The first row starts at 20 and is 60 high, so the second starts at 80.
  EXPECT_EQ(table->rectForRow({0, 1}).y, 80);
  // Section 0 ends at 20 + 7 * 60; its footer (10) and section 1's header (10) follow.
  EXPECT_EQ(table->rectForRow({1, 0}).y, 20 + 7 * 60 + 10 + 10);
}

// The tutorial row opens the video of the remote switch's state at the time of the tap.
TEST_F(SafariPageTest, TheTutorialRowOpensTheVideoChosenByTheRemoteSwitch) {
  launch();
  ui::NavigationController& stack = *page().navigationController();
  for (const bool open : {false, true}) {
    SCOPED_TRACE(open);
    // Changed while the page is already open, so the second round fails if the page remembered the
    // value from its load.
    platform_.standard.setObject(open, keys::kOpenAdsPage);
    platform_.onMain([&] { page().tableView()->tapRow({1, 0}); });
    auto* video = dynamic_cast<VideoViewController*>(stack.topViewController());
    ASSERT_TRUE(video);
    EXPECT_EQ(video->name(), open ? "SafariBlockName" : "SafariName");
    EXPECT_FALSE(page().tableView()->indexPathForSelectedRow()) << "the row is deselected";
    // Popped without animation, so the next round starts with the page on top again.
    platform_.onMain([&] { stack.popViewControllerAnimated(false); });
  }
  // A category row opens nothing.
  platform_.onMain([&] { page().tableView()->tapRow({0, 3}); });
  EXPECT_EQ(stack.topViewController(), &page());
}

}  // namespace
}  // namespace vantrel::testing
