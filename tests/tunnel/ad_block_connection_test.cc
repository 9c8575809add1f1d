// The tunnel blocker page's connection side over real widgets on virtual time: with the host's
// tunnel manager (the permission alert, the timing of a start) and with the in-memory double
// (any status report, failures on demand).
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "store/settings_keys.h"
#include "tunnel/tunnel_test_platform.h"

namespace vantrel {
namespace {

using testing::FakeTunnelProviderManager;
using testing::TunnelPlatform;

// Compared as a one-element vector with toasts(), so such a check proves both the text and that a
// single toast is on screen.
constexpr const char* kFailed = "Failed, Please try again";

// The constructor installs the host's tunnel manager before any launch(), because the page loads
// its configurations during the launch. Each test has its own directory, so no configuration leaks
// from one test into another.
class HostTunnelPageTest : public ::testing::Test {
 protected:
  HostTunnelPageTest() { platform.useHostTunnels(file()); }
  std::filesystem::path file() const { return dir.path() / "TunnelConfigurations.plist"; }

  // Declared before platform: members are destroyed in reverse order, so the tunnel manager is
  // gone before its directory is. The constructor body also needs dir already built to form the
  // path.
  testing::TempDir dir;
  TunnelPlatform platform;
};

// Walks one configuration through its whole life: None, the question, Connecting, Connected after
// 1 s, Disconnecting, Disconnected after another 0.5 s, then a second connect. At each stop the
// state, the labels, the button title and the network indicator have to agree.
TEST_F(HostTunnelPageTest, TheFirstConnectCreatesAsksSavesReloadsAndStarts) {
  platform.launch();
  AdBlockController& page = platform.page();
  EXPECT_EQ(page.connectState(), ConnectStateNone);
  EXPECT_EQ(page.vpnManager(), nullptr);
  EXPECT_EQ(platform.text("adAlertLabel"), "[ADBC_NO3]");
  EXPECT_EQ(platform.button().currentTitle(), "[ADBC_NO4]");

  // The press creates the manager and starts its save, which then waits for the answer to the
  // alert. Until that answer comes the page already holds the manager, yet its state is still
  // None.
  platform.tapButton();
  ASSERT_NE(platform.alert(), nullptr) << "the first save asks";
  EXPECT_EQ(platform.alert()->title(), "\"Vantrel Pro\" Would Like to Add VPN Configurations");
  ASSERT_NE(page.vpnManager(), nullptr);
  // The reference is read again after the alert is answered, so it relies on the page keeping this
  // same manager through the save and the reload rather than swapping in a new one.
  const TunnelProviderManager& created = *page.vpnManager();
  EXPECT_EQ(created.localizedDescription(), "Vantrel Pro");
  ASSERT_TRUE(created.protocolConfiguration());
  EXPECT_EQ(created.protocolConfiguration()->serverAddress, "172.0.0.1");
  EXPECT_EQ(created.protocolConfiguration()->providerBundleIdentifier, std::nullopt);
  EXPECT_EQ(page.connectState(), ConnectStateNone);

  ASSERT_TRUE(platform.chooseAlert("Allow"));
  EXPECT_EQ(page.connectState(), ConnectStateConnecting);
  EXPECT_TRUE(platform.app.activityIndicatorVisible);
  EXPECT_EQ(platform.button().currentTitle(), "[ADBC_NO6]");
  EXPECT_TRUE(created.isEnabled());
  EXPECT_TRUE(created.isOnDemandEnabled());

  // The host's tunnel needs one second of virtual time to come up. The connected date is that
  // moment, so the time label starts at zero, and 61 s later it reads 00:01:01 (one minute and one
  // second).
  platform.advance(1.0);
  EXPECT_EQ(page.connectState(), ConnectStateConnected);
  EXPECT_FALSE(platform.app.activityIndicatorVisible);
  EXPECT_EQ(platform.text("adAlertLabel"), "[ADBC_NO7]");
  EXPECT_EQ(platform.text("deviceInfoLabel"), "00:00:00");
  EXPECT_EQ(platform.button().currentTitle(), "[ADBC_NO8]");
  // No count was stored before, so the first Connected report takes it from nothing to 1.
  EXPECT_EQ(platform.standard.objectForKey(keys::kAdsBlockerTimes), Value(1));
  platform.advance(61);
  EXPECT_EQ(platform.text("deviceInfoLabel"), "00:01:01");
  EXPECT_TRUE(platform.toasts().empty());

  // The tunnel goes down through its reports, and the state and the look follow.
  platform.tapButton();
  EXPECT_EQ(page.connectState(), ConnectStateDisconnecting);
  EXPECT_EQ(platform.button().currentTitle(), "[ADBC_NO9]");
  // Leaving the connected state stops the clock at once, but the last time stays readable until
  // the Disconnected report replaces it.
  EXPECT_EQ(platform.text("deviceInfoLabel"), "00:01:01");
  platform.advance(0.5);
  EXPECT_EQ(page.connectState(), ConnectStateDisconnected);
  EXPECT_EQ(platform.text("adAlertLabel"), "[ADBC_NO5]");
  EXPECT_EQ(platform.text("deviceInfoLabel"), "Simulator");
  EXPECT_EQ(platform.button().titleColor(ui::ControlState::Normal),
            (Color{0.149, 0.373, 0.992, 1}));

  // A later press needs no question: the configuration is saved.
  platform.tapButton();
  EXPECT_EQ(platform.alert(), nullptr);
  platform.advance(1.0);
  EXPECT_EQ(page.connectState(), ConnectStateConnected);
}

// Covers the refusal from the alert to the toast's disappearance. The state returns to None, both
// flags are cleared on the manager the page still holds, and that is what makes the next press
// save, and so ask, again.
TEST_F(HostTunnelPageTest, ARefusedPermissionShowsTheToastOnceAndTheNextPressAsksAgain) {
  platform.launch();
  AdBlockController& page = platform.page();
  platform.tapButton();
  ASSERT_TRUE(platform.chooseAlert("Don't Allow"));
  EXPECT_EQ(page.connectState(), ConnectStateNone);
  EXPECT_FALSE(page.vpnManager()->isEnabled()) << "cleared in memory";
  EXPECT_FALSE(page.vpnManager()->isOnDemandEnabled());
  EXPECT_EQ(page.vpnManager()->connection().status(), VpnStatus::Invalid) << "nothing started";
  EXPECT_EQ(platform.toasts(), std::vector<std::string>{kFailed});
  // A refusal must leave nothing on disk, or the next launch would load a configuration that the
  // user did not allow.
  EXPECT_FALSE(std::filesystem::exists(file()));

  // Placed over the tab container, its lower edge 80 points above the bottom.
  const std::optional<ui::Rect> toast = platform.toastFrame();
  // Ends the test here if no toast was found, since the lines below dereference the optional.
  ASSERT_TRUE(toast);
  const ui::Rect container = platform.tabs().view().frame();
  EXPECT_EQ(toast->y + toast->height, container.height - 80);
  // The toast's frame is made of whole pixels, so its centre can be off by a fraction. For
  // instance, a width of 201 in a container of 390 gives x = 94 and a centre of 194.5 instead of
  // 195.
  EXPECT_NEAR(toast->x + toast->width / 2, container.width / 2, 1);
  // The fade-in takes 0.6 s and the display 1 s, so at 1.6 s the toast is still there. The
  // fade-out ends after another 0.6 s, 2.2 s in total.
  platform.advance(0.6 + 1.0);
  EXPECT_EQ(platform.toasts().size(), 1u) << "shown for a second after fading in";
  platform.advance(0.6);
  EXPECT_TRUE(platform.toasts().empty());

  platform.tapButton();
  ASSERT_NE(platform.alert(), nullptr) << "a refusal is not remembered";
  ASSERT_TRUE(platform.chooseAlert("Allow"));
  platform.advance(1.0);
  EXPECT_EQ(page.connectState(), ConnectStateConnected);
  EXPECT_TRUE(platform.toasts().empty());
}

TEST_F(HostTunnelPageTest, ATunnelConnectedByAnEarlierRunShowsItsTimeAtOnce) {
  {
    // The inner block destroys the earlier platform while its tunnel is still connected, so the
    // file is all that passes from that run to the next.
    TunnelPlatform earlier;
    earlier.useHostTunnels(file());
    earlier.launch();
    earlier.tapButton();
    ASSERT_TRUE(earlier.chooseAlert("Allow"));
    earlier.advance(1.0);
    ASSERT_EQ(earlier.page().connectState(), ConnectStateConnected);
  }
  // This run's clock starts where the earlier one's did: an hour later the tunnel has been up
  // for an hour less the second it took to connect.
  platform.loop.advance(3600);
  // The fixture's constructor built a manager before the file existed. Calling this again replaces
  // it with one created after the earlier run had saved its configuration and connected date.
  platform.useHostTunnels(file());  // this launch's system side reads what the earlier one left
  platform.launch();
  EXPECT_EQ(platform.page().connectState(), ConnectStateConnected);
  // Connected at second 1 and looked at from second 3600: 3599 s, which is 59 minutes and 59
  // seconds. Had the page counted from its own launch, it would show zero here.
  EXPECT_EQ(platform.text("deviceInfoLabel"), "00:59:59");
  platform.advance(1);
  EXPECT_EQ(platform.text("deviceInfoLabel"), "01:00:00");
}

TEST_F(HostTunnelPageTest, ADamagedConfigurationFileStartsThePageWithoutAConfiguration) {
  // Written before the second platform gets its manager. The fixture's own platform is not used,
  // because its manager was created while there was no file yet.
  std::ofstream(file()) << "bplist00 cut short";
  TunnelPlatform damaged;
  damaged.useHostTunnels(file());
  damaged.launch();
  EXPECT_EQ(damaged.page().connectState(), ConnectStateNone);
  EXPECT_EQ(damaged.page().vpnManager(), nullptr);
  // The unreadable content has to remain under the other name, so that a later save to the usual
  // path does not destroy it.
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "TunnelConfigurations.plist.corrupt"));
}

// The page over the double, which reports what the test says.
class TunnelPageTest : public ::testing::Test {
 protected:
  // Launches with a saved configuration whose connection has `status` (none: nothing saved).
  AdBlockController& launch(std::optional<VpnStatus> status = std::nullopt,
                            std::optional<Date> connected = std::nullopt) {
    // The configuration must be in the double before launch(), since the page loads during it.
    // Without a status nothing is added and saved stays null.
    if (status) saved = platform.tunnels.addSaved(*status, connected);
    platform.launch();
    return platform.page();
  }
  // Reports a status on the page's configuration, as the system does.
  void report(VpnStatus status, std::optional<Date> connected = std::nullopt) {
    // Asks the page for its manager instead of using saved, because after a first press the page
    // holds one that it created itself. A failed ASSERT here ends just this helper, and the
    // calling test goes on.
    auto* held = dynamic_cast<FakeTunnelProviderManager*>(platform.page().vpnManager().get());
    ASSERT_NE(held, nullptr);
    platform.onMain([&] { held->report(status, connected); });
  }
  Date now() { return platform.loop.now(); }

  TunnelPlatform platform;
  std::shared_ptr<FakeTunnelProviderManager> saved;
};

// Of the statuses tried here, only Connected gives a connected page. A tunnel found while still
// connecting is shown as disconnected until a report says more.
TEST_F(TunnelPageTest, TheLoadAtLaunchAdoptsTheFirstConfiguration) {
  const struct {
    const char* name;
    std::optional<VpnStatus> saved;
    bool loadFails;
    ConnectState state;
  } cases[] = {
      {"nothing saved", std::nullopt, false, ConnectStateNone},
      {"the load fails", VpnStatus::Connected, true, ConnectStateNone},
      {"saved, down", VpnStatus::Disconnected, false, ConnectStateDisconnected},
      {"saved, connecting", VpnStatus::Connecting, false, ConnectStateDisconnected},
      {"saved, up", VpnStatus::Connected, false, ConnectStateConnected},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TunnelPlatform run;
    if (c.saved) run.tunnels.addSaved(*c.saved, Date{1.8e9 - 5});
    if (c.loadFails) run.tunnels.loadAllError = "no";
    run.launch();
    EXPECT_EQ(run.page().connectState(), c.state);
    // After a failed load the page holds no manager, even though a configuration is stored.
    EXPECT_EQ(run.page().vpnManager() != nullptr, c.saved && !c.loadFails);
    // One load per launch: a failure is not retried until something else asks, such as a press.
    EXPECT_EQ(run.tunnels.loadAllCount, 1);
  }
}

// Each row brings the page to a starting state, sets the indicator by hand, sends one report and
// checks both. Two rows are easy to miss: Invalid turns state 0 into Disconnected and leaves the
// indicator alone, while Disconnected keeps state 0 but hides the indicator.
TEST_F(TunnelPageTest, StatusReportsMoveTheStateAsTheTableSays) {
  const struct {
    const char* name;
    std::optional<VpnStatus> saved;  // none: held after a first press (state 0)
    VpnStatus reported;
    bool indicatorBefore;
    ConnectState state;
    bool indicatorAfter;
  } cases[] = {
      {"Invalid", VpnStatus::Disconnected, VpnStatus::Invalid, true, ConnectStateDisconnected,
       true},
      {"Invalid while 0", std::nullopt, VpnStatus::Invalid, false, ConnectStateDisconnected, false},
      {"Disconnected while 0", std::nullopt, VpnStatus::Disconnected, true, ConnectStateNone,
       false},
      {"Disconnected while 3", VpnStatus::Connected, VpnStatus::Disconnected, true,
       ConnectStateDisconnected, false},
      {"Connecting", VpnStatus::Disconnected, VpnStatus::Connecting, false, ConnectStateConnecting,
       true},
      {"Reasserting", VpnStatus::Connected, VpnStatus::Reasserting, true, ConnectStateConnected,
       true},
      {"Reasserting, indicator hidden", VpnStatus::Connected, VpnStatus::Reasserting, false,
       ConnectStateConnected, false},
      {"Disconnecting", VpnStatus::Connected, VpnStatus::Disconnecting, false,
       ConnectStateDisconnecting, true},
      {"no such status", VpnStatus::Disconnected, static_cast<VpnStatus>(9), true,
       ConnectStateDisconnected, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TunnelPlatform run;
    if (c.saved) run.tunnels.addSaved(*c.saved, Date{1.8e9});
    run.launch();
    if (!c.saved) {
      run.tapButton();  // creates and saves the configuration; the start reports nothing here
      ASSERT_EQ(run.tunnels.made.size(), 1u);
      // The double's start sends no report, so the page now holds a manager while its state is
      // still 0, a combination that loading a saved configuration does not give.
      ASSERT_EQ(run.page().connectState(), ConnectStateNone);
    }
    auto* held = dynamic_cast<FakeTunnelProviderManager*>(run.page().vpnManager().get());
    ASSERT_NE(held, nullptr);
    // Set just before the report, so that the value afterwards tells a report that writes the
    // indicator from one that leaves it. Reasserting appears with both values and keeps each, so
    // it does not write it.
    run.app.activityIndicatorVisible = c.indicatorBefore;
    run.onMain([&] { held->report(c.reported, Date{1.8e9}); });
    EXPECT_EQ(run.page().connectState(), c.state);
    EXPECT_EQ(run.app.activityIndicatorVisible, c.indicatorAfter);
    // None of these reports is Connected, so nothing is counted. The rows that start from a saved
    // Connected tunnel also show that finding one up at launch is no new connection.
    EXPECT_EQ(run.standard.objectForKey(keys::kAdsBlockerTimes), Value());
  }
}

TEST_F(TunnelPageTest, AReportWithoutAConfigurationChangesNothing) {
  launch();
  // A missing manager must not be taken for a Disconnected status: in state 0 that report would
  // hide the indicator, which is why it starts out visible.
  platform.app.activityIndicatorVisible = true;
  platform.post(kVpnStatusDidChangeNotification);
  EXPECT_EQ(platform.page().connectState(), ConnectStateNone);
  EXPECT_TRUE(platform.app.activityIndicatorVisible);
}

TEST_F(TunnelPageTest, EveryConnectedReportCountsButTheScreenChangesOnce) {
  launch(VpnStatus::Disconnected);
  // A starting value other than zero shows that the count is added to and not overwritten: 4, then
  // 5 with the first report and 6 with the second.
  platform.standard.setObject(4, keys::kAdsBlockerTimes);
  report(VpnStatus::Connected, now());
  EXPECT_EQ(platform.page().connectState(), ConnectStateConnected);
  // Marks what the look and the timer's first tick write: a second change would overwrite them.
  ui::Label* alert = platform.page().view().find<ui::Label>("adAlertLabel");
  ui::Label* device = platform.page().view().find<ui::Label>("deviceInfoLabel");
  alert->setText("marked");
  device->setText("marked");
  // The state is already Connected, so this report adds to the count but neither applies the look
  // nor starts the timer again. A restart would tick at once and overwrite the marked text.
  report(VpnStatus::Connected, now());
  EXPECT_EQ(platform.standard.objectForKey(keys::kAdsBlockerTimes), Value(6));
  EXPECT_EQ(alert->text(), "marked");
  EXPECT_EQ(device->text(), "marked");
  platform.advance(1);
  EXPECT_EQ(device->text(), "00:00:01") << "the timer started by the first report ticks on";
}

TEST_F(TunnelPageTest, ConnectedTimeCountsFromTheConnectedDateAndFreezesOnLeaving) {
  // Connected 3600 s before the launch, so the label shows a full hour at once. The time comes
  // from the connection's date, not from when the page was opened.
  launch(VpnStatus::Connected, Date{now().secondsSince1970 - 3600});
  EXPECT_EQ(platform.text("deviceInfoLabel"), "01:00:00");
  platform.advance(1);
  EXPECT_EQ(platform.text("deviceInfoLabel"), "01:00:01");
  report(VpnStatus::Disconnecting);
  platform.advance(5);
  EXPECT_EQ(platform.text("deviceInfoLabel"), "01:00:01") << "frozen while disconnecting";
  EXPECT_EQ(platform.button().currentTitle(), "[ADBC_NO9]");
  EXPECT_EQ(platform.button().backgroundImage(ui::ControlState::Normal), Image::named("AdCloseBtn"))
      << "the connected look stays while disconnecting";
  report(VpnStatus::Disconnected);
  EXPECT_EQ(platform.text("deviceInfoLabel"), "Simulator");
  // The five seconds would let a timer that was still running replace the device name with a time.
  platform.advance(5);
  EXPECT_EQ(platform.text("deviceInfoLabel"), "Simulator") << "the timer stopped";
}

// Opening and closing have to return before touching the configuration whenever there is nothing
// to do or a change is under way. This holds for direct calls as well as for the button.
TEST_F(TunnelPageTest, WhatAlreadyRunsOrIsUnderWayIsLeftAlone) {
  const struct {
    const char* name;
    VpnStatus status;
    bool press;  // the button; else the call itself
    bool open;   // openConnection (else closeConnection)
  } cases[] = {
      {"openConnection while connected", VpnStatus::Connected, false, true},
      {"openConnection while connecting", VpnStatus::Connecting, false, true},
      {"closeConnection while down", VpnStatus::Disconnected, false, false},
      {"closeConnection while connecting", VpnStatus::Connecting, false, false},
      {"closeConnection while disconnecting", VpnStatus::Disconnecting, false, false},
      {"the button while connecting", VpnStatus::Connecting, true, true},
      {"the button while disconnecting", VpnStatus::Disconnecting, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TunnelPlatform run;
    // Launched as Connected, then moved by a report: the load at launch shows a connecting tunnel
    // as merely disconnected, so a transitional state has to come from a report.
    auto held = run.tunnels.addSaved(VpnStatus::Connected, Date{1.8e9});
    run.launch();
    run.onMain([&] { held->report(c.status, Date{1.8e9}); });
    if (c.press)
      run.tapButton();
    else
      run.onMain([&] { c.open ? run.page().openConnection() : run.page().closeConnection(); });
    EXPECT_EQ(held->fakeConnection.starts, 0);
    EXPECT_EQ(held->fakeConnection.stops, 0);
    // The zero saves and loads matter as much as the zero starts: an attempt that is turned away
    // must not even reload the configuration.
    EXPECT_EQ(held->saves, 0);
    EXPECT_EQ(held->loads, 0);
  }
}

TEST_F(TunnelPageTest, TheButtonConnectsFromZeroOrOneAndDisconnectsFromThree) {
  auto held = platform.tunnels.addSaved(VpnStatus::Disconnected);
  launch();
  ASSERT_EQ(platform.page().connectState(), ConnectStateDisconnected);
  platform.tapButton();
  // Both flags are already on in the saved configuration, so saving is skipped. The start waits
  // for the reload to complete.
  EXPECT_EQ(held->loads, 1) << "enabled and on demand: reloaded, then started";
  EXPECT_EQ(held->saves, 0);
  ASSERT_EQ(held->fakeConnection.starts, 1);
  EXPECT_EQ(held->fakeConnection.startOptions[0], std::nullopt);
  // The double does not report by itself. Without this line the page would not be in the connected
  // state, and the next press would not disconnect.
  report(VpnStatus::Connected, now());
  platform.tapButton();
  EXPECT_EQ(held->fakeConnection.stops, 1);

  // A failed reload ends the attempt quietly.
  report(VpnStatus::Disconnected);
  // This makes the reload of the single configuration fail, not the load of the list. The start
  // hangs on that reload, so the count of starts stays at the 1 from the first press.
  platform.tunnels.loadError = "gone";
  platform.tapButton();
  EXPECT_EQ(held->fakeConnection.starts, 1);
  EXPECT_EQ(platform.page().connectState(), ConnectStateDisconnected);
  EXPECT_TRUE(platform.toasts().empty());
}

TEST_F(TunnelPageTest, AFailedSaveShowsTheToastOnceAndThePressAfterSavesAgain) {
  auto held = platform.tunnels.addSaved(VpnStatus::Disconnected);
  held->enabled = false;  // saved before with the flags off: the press saves first
  launch();
  platform.tunnels.saveError = "no";
  platform.tapButton();
  EXPECT_EQ(held->saves, 1);
  // savedFlags records the flags as they were when the save was made. Both were on at that moment,
  // and the checks below find them off again after the failure.
  ASSERT_EQ(held->savedFlags.size(), 1u);
  EXPECT_TRUE(held->savedFlags[0].enabled && held->savedFlags[0].onDemandEnabled);
  // The page stood at Disconnected before the press; a failed save takes it back to state 0, as if
  // no configuration had been set up.
  EXPECT_EQ(platform.page().connectState(), ConnectStateNone);
  EXPECT_FALSE(held->enabled);
  EXPECT_FALSE(held->onDemandEnabled);
  EXPECT_EQ(platform.toasts(), std::vector<std::string>{kFailed});
  EXPECT_EQ(held->fakeConnection.starts, 0) << "the save's completion never ran";
  EXPECT_EQ(held->loads, 0);

  platform.tunnels.saveError.reset();
  // Because the failure cleared the flags, this press takes the saving path again and does not go
  // straight to the reload. This time the save succeeds and the first start follows.
  platform.tapButton();
  EXPECT_EQ(held->saves, 2);
  EXPECT_EQ(held->fakeConnection.starts, 1);
}

TEST_F(TunnelPageTest, AFailedLoadBeforeTheFirstSaveEndsAtZeroWithoutAMessage) {
  launch();
  // Set after the launch, so the load at launch succeeds and finds nothing, and the one that fails
  // is the load made by the press. Nothing may be created then, as it is unknown whether a
  // configuration already exists.
  platform.tunnels.loadAllError = "no";
  platform.tapButton();
  EXPECT_EQ(platform.page().connectState(), ConnectStateNone);
  EXPECT_EQ(platform.page().vpnManager(), nullptr);
  EXPECT_TRUE(platform.tunnels.made.empty());
  EXPECT_TRUE(platform.toasts().empty());
}

TEST_F(TunnelPageTest, CompletionsKeepThePageOnlyUntilTheyHaveRun) {
  launch();
  // A second page, apart from the one in the tabs, so that the test alone decides who owns it.
  auto page = std::make_shared<AdBlockController>();
  std::weak_ptr<AdBlockController> watched = page;
  // Moving the pointer into the task leaves the task as the only owner. Once it is gone, just a
  // completion that captured the page could keep it alive.
  platform.onMain([page = std::move(page)] { page->openConnection(); });
  // The load, the save and the reload ran with the page alive, and nothing holds it now.
  ASSERT_EQ(platform.tunnels.made.size(), 1u);
  EXPECT_EQ(platform.tunnels.made[0]->saves, 1);
  EXPECT_EQ(platform.tunnels.made[0]->fakeConnection.starts, 1);
  // Fails if a completion were kept after running: the page holds the manager, so a manager still
  // holding a completion that holds the page would be a cycle.
  EXPECT_TRUE(watched.expired());
}

}  // namespace
}  // namespace vantrel
