/*
 * Checks the tunnel manager that plays the system's part: asking for permission, saving
 * configurations, moving a connection through its statuses and picking all this up again at the
 * next launch. A TunnelRun is one launch; it wraps a HostTunnelManager, answers the permission
 * prompt and turns the loop until callbacks have arrived. The fixture owns the file, the clock and
 * the notification center, which outlast each run, so tests can close one run, let time pass and
 * open another. Status changes are collected in `reports` through a notification observer and
 * compared as whole sequences.
 */
#include "platform/host/host_tunnel_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host_test_util.h"
#include "platform/host/plist_value.h"
#include "platform/manual_loop.h"
#include "support/test_platform.h"

namespace vantrel {
namespace {

using testing::readFile;
using testing::writeFile;

// The virtual clock of each test starts here; expected dates are written as offsets from it, such
// as kStart + 1.
constexpr double kStart = 1.8e9;

// One launch of the system's side over the fixture's file, on the fixture's virtual time.
class TunnelRun {
 public:
  TunnelRun(const std::filesystem::path& file, ManualLoop& loop, NotificationCenter& center,
            TunnelFault fault = TunnelFault::None)
      : loop_(loop),
        manager(HostTunnelManager::Options{file, loop.mainQueue(), loop, center, "Vantrel Pro",
                                           fault}) {
    // The title is recorded before the answer is given, so `questions` counts refused prompts too.
    // The closure holds `this`, so a TunnelRun must stay at the address where it was built.
    manager.setPermissionPrompt([this](const std::string& title, const std::string& message,
                                       std::function<void(bool)> answer) {
      questions.push_back(title);
      EXPECT_FALSE(message.empty());
      answer(allow);
    });
  }

  // The saved configurations, as loadAll gives them.
  std::vector<std::shared_ptr<TunnelProviderManager>> loadAll(
      std::optional<std::string>* error = nullptr) {
    // The result counts only once the loop has run. `done` tells a callback that brought an empty
    // list from one that never came, since `result` is empty in both cases.
    std::vector<std::shared_ptr<TunnelProviderManager>> result;
    bool done = false;
    manager.loadAllFromPreferences([&](auto managers, std::optional<std::string> failure) {
      result = std::move(managers);
      if (error) *error = failure;
      done = true;
    });
    loop_.runUntilIdle();
    EXPECT_TRUE(done);
    return result;
  }

  // Saves the copy; the error, or nothing.
  std::optional<std::string> save(TunnelProviderManager& copy) {
    // The start value is neither success nor a real message, so a callback that never runs makes
    // the caller's comparison fail.
    std::optional<std::string> result = "not called";
    copy.saveToPreferences([&](std::optional<std::string> error) { result = error; });
    loop_.runUntilIdle();
    return result;
  }

  // A new configuration as the tunnel page makes it, saved with the user's consent.
  std::shared_ptr<TunnelProviderManager> saveNew() {
    // Needs `allow` to be true when the configuration is new, because the prompt's answer decides
    // the save. Afterwards the configuration is enabled, on demand and not yet started.
    std::shared_ptr<TunnelProviderManager> copy = manager.makeManager();
    copy->setProtocolConfiguration(TunnelProviderProtocol{"172.0.0.1", std::nullopt, Value()});
    copy->setLocalizedDescription("Vantrel Pro");
    copy->setEnabled(true);
    copy->setOnDemandEnabled(true);
    EXPECT_EQ(save(*copy), std::nullopt);
    return copy;
  }

  // Borrowed from the fixture, so the time reached in this run is where the next one begins.
  ManualLoop& loop_;
  HostTunnelManager manager;
  // The answer the prompt gives; a test changes it before the save it should affect.
  bool allow = true;
  std::vector<std::string> questions;
};

class HostTunnelManagerTest : public ::testing::Test {
 protected:
  // The observer is handed no status, so it reads one from `observed` at the moment of the
  // notification. While `observed` is null it records Invalid, so tests that compare sequences set
  // `observed` and clear `reports` after their set-up saves.
  HostTunnelManagerTest() {
    center.addObserver(this, kVpnStatusDidChangeNotification, [this] {
      reports.push_back(observed ? observed->status() : VpnStatus::Invalid);
    });
  }
  ~HostTunnelManagerTest() override { center.removeObserver(this); }

  std::filesystem::path file() const { return dir.path() / "TunnelConfigurations.plist"; }

  testing::TempDir dir;
  // Lives longer than a TunnelRun: advancing it between two runs is time that passes while the
  // application is closed.
  ManualLoop loop{Date{kStart}};
  NotificationCenter center;
  // The connection whose status each notification records.
  VpnConnection* observed = nullptr;
  std::vector<VpnStatus> reports;
};

TEST_F(HostTunnelManagerTest, TheFirstSaveAsksARefusalIsNotRememberedAndTheSaveLastsALaunch) {
  {
    TunnelRun run(file(), loop, center);
    EXPECT_TRUE(run.loadAll().empty());
    // A new copy belongs to no saved configuration, so its connection stays Invalid until a save
    // succeeds.
    std::shared_ptr<TunnelProviderManager> copy = run.manager.makeManager();
    observed = &copy->connection();
    EXPECT_EQ(copy->connection().status(), VpnStatus::Invalid);
    copy->setProtocolConfiguration(TunnelProviderProtocol{"172.0.0.1", std::nullopt, Value()});
    copy->setLocalizedDescription("Vantrel Pro");
    copy->setEnabled(true);
    copy->setOnDemandEnabled(true);

    // A refused save must leave no file behind, and the same copy must be able to ask again.
    run.allow = false;
    EXPECT_EQ(run.save(*copy), "permission denied");
    EXPECT_FALSE(std::filesystem::exists(file()));
    run.allow = true;
    EXPECT_EQ(run.save(*copy), std::nullopt);
    ASSERT_EQ(run.questions.size(), 2u) << "the refusal was not remembered";
    EXPECT_EQ(run.questions[0], "\"Vantrel Pro\" Would Like to Add VPN Configurations");
    EXPECT_EQ(copy->connection().status(), VpnStatus::Disconnected);
    // One entry for two saves: the refused one changed no status, and the accepted one moved it
    // from Invalid to Disconnected.
    EXPECT_EQ(reports, std::vector<VpnStatus>{VpnStatus::Disconnected});

    copy->setOnDemandEnabled(false);
    EXPECT_EQ(run.save(*copy), std::nullopt);
    EXPECT_EQ(run.questions.size(), 2u) << "a saved configuration is not asked about again";
    // The connection belongs to `copy`, which ends with this block; the observer must not be left
    // with a pointer to it.
    observed = nullptr;
  }
  EXPECT_EQ(readFile(file()).substr(0, 8), "bplist00");
  TunnelRun next(file(), loop, center);
  const auto saved = next.loadAll();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0]->localizedDescription(), "Vantrel Pro");
  EXPECT_TRUE(saved[0]->isEnabled());
  // The second save turned this off without a prompt, so the file has to hold the later value and
  // not the first one.
  EXPECT_FALSE(saved[0]->isOnDemandEnabled());
  ASSERT_TRUE(saved[0]->protocolConfiguration());
  EXPECT_EQ(saved[0]->protocolConfiguration()->serverAddress, "172.0.0.1");
  EXPECT_EQ(saved[0]->connection().status(), VpnStatus::Disconnected);
  EXPECT_EQ(next.save(*saved[0]), std::nullopt);
  EXPECT_TRUE(next.questions.empty()) << "nor in a later launch";
}

TEST_F(HostTunnelManagerTest, SavesThatCannotBeMadeFailAndChangeNothing) {
  // A plain file, so that the third case, which uses this name as a directory, has a path that
  // cannot be written.
  writeFile(dir.path() / "file", "x");
  struct Case {
    const char* name;
    std::filesystem::path file;
    bool withProtocol;
    bool withPrompt;
    const char* error;
  };
  const Case cases[] = {
      {"no protocol", file(), false, true, "the VPN configuration is invalid"},
      {"no one to ask", file(), true, false, "permission denied"},
      {"file cannot be written", dir.path() / "file" / "Tunnel.plist", true, true,
       "the VPN configuration could not be saved"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TunnelRun run(c.file, loop, center);
    // An empty function removes the prompt. With no one to ask, the save ends as if the user had
    // refused.
    if (!c.withPrompt) run.manager.setPermissionPrompt({});
    std::shared_ptr<TunnelProviderManager> copy = run.manager.makeManager();
    if (c.withProtocol)
      copy->setProtocolConfiguration(TunnelProviderProtocol{"172.0.0.1", std::nullopt, Value()});
    copy->setEnabled(true);
    EXPECT_EQ(run.save(*copy), c.error);
    // A failed save must not leave the configuration in memory either, where loadAll could find
    // it.
    EXPECT_TRUE(run.loadAll().empty());
    EXPECT_EQ(copy->connection().status(), VpnStatus::Invalid);
    std::string error;
    // A start on an unsaved configuration is refused at once, with a message of its own and no
    // change of status.
    EXPECT_FALSE(copy->connection().startVPNTunnel(std::nullopt, &error));
    EXPECT_EQ(error, "the VPN configuration is not saved");
  }
  // The first two cases use this path, and neither may have created the file.
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(HostTunnelManagerTest, StartAndStopMoveThroughEachStatusOnThePlatformClock) {
  TunnelRun run(file(), loop, center);
  std::shared_ptr<TunnelProviderManager> copy = run.saveNew();
  VpnConnection& connection = copy->connection();
  observed = &connection;
  // The save in saveNew has already sent a notification; it is dropped so that the list holds the
  // start and stop alone.
  reports.clear();

  std::string error;
  ASSERT_TRUE(connection.startVPNTunnel(std::nullopt, &error)) << error;
  EXPECT_EQ(connection.status(), VpnStatus::Connecting);
  EXPECT_EQ(connection.connectedDate(), std::nullopt);
  // The repeated start returns true but sends no notification: the list checked below has a single
  // Connecting.
  EXPECT_TRUE(connection.startVPNTunnel(std::nullopt, &error)) << "a second start does nothing";
  // Connecting takes one second. The two steps close in on it: still connecting after 0.999 s,
  // connected 0.001 s later.
  loop.advance(0.999);
  EXPECT_EQ(connection.status(), VpnStatus::Connecting);
  loop.advance(0.001);
  EXPECT_EQ(connection.status(), VpnStatus::Connected);
  // The date is the moment the connection came up, not the moment of the call, and the hour that
  // follows does not move it.
  EXPECT_EQ(connection.connectedDate(), Date{kStart + 1});
  loop.advance(3600);
  EXPECT_EQ(connection.connectedDate(), Date{kStart + 1});

  connection.stopVPNTunnel();
  EXPECT_EQ(connection.status(), VpnStatus::Disconnecting);
  EXPECT_EQ(connection.connectedDate(), std::nullopt);
  // Disconnecting takes half a second.
  loop.advance(0.5);
  EXPECT_EQ(connection.status(), VpnStatus::Disconnected);
  // A stop on a closed connection does nothing. The ten seconds give a leftover timer the chance
  // to add a report and fail the comparison.
  connection.stopVPNTunnel();
  loop.advance(10);
  EXPECT_EQ(reports, (std::vector<VpnStatus>{VpnStatus::Connecting, VpnStatus::Connected,
                                             VpnStatus::Disconnecting, VpnStatus::Disconnected}));

  // A stop while connecting ends the start: it never reports Connected.
  reports.clear();
  ASSERT_TRUE(connection.startVPNTunnel(std::nullopt, &error));
  // Half of the connecting second is used up, so the start would have finished 0.5 s after the
  // stop. The five seconds below pass that moment, and no Connected may appear.
  loop.advance(0.5);
  connection.stopVPNTunnel();
  loop.advance(5);
  EXPECT_EQ(reports, (std::vector<VpnStatus>{VpnStatus::Connecting, VpnStatus::Disconnecting,
                                             VpnStatus::Disconnected}));
  observed = nullptr;
}

TEST_F(HostTunnelManagerTest, AStartNeedsTheSavedConfigurationEnabled) {
  TunnelRun run(file(), loop, center);
  std::shared_ptr<TunnelProviderManager> copy = run.saveNew();
  copy->setEnabled(false);
  EXPECT_EQ(run.save(*copy), std::nullopt);
  copy->setEnabled(true);  // in this copy only: the saved one stays disabled
  std::string error;
  // The start goes by the saved flag, not by the one in this copy, and its refusal leaves the
  // status at Disconnected.
  EXPECT_FALSE(copy->connection().startVPNTunnel(std::nullopt, &error));
  EXPECT_EQ(error, "the VPN configuration is disabled");
  EXPECT_EQ(copy->connection().status(), VpnStatus::Disconnected);

  // Reloading takes the saved flags back.
  std::optional<std::string> reload = "not called";
  copy->loadFromPreferences([&](std::optional<std::string> e) { reload = e; });
  loop.runUntilIdle();
  EXPECT_EQ(reload, std::nullopt);
  EXPECT_FALSE(copy->isEnabled());
}

TEST_F(HostTunnelManagerTest, TheConnectionOutlivesTheApplication) {
  {
    TunnelRun run(file(), loop, center);
    std::shared_ptr<TunnelProviderManager> copy = run.saveNew();
    ASSERT_TRUE(copy->connection().startVPNTunnel(std::nullopt, nullptr));
    loop.advance(1);
  }
  // No manager exists during this hour. The next one has to report kStart + 1 as the connected
  // date, so the date must come from the file and not from the time of the launch.
  loop.advance(3600);
  TunnelRun next(file(), loop, center);
  const auto saved = next.loadAll();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0]->connection().status(), VpnStatus::Connected);
  EXPECT_EQ(saved[0]->connection().connectedDate(), Date{kStart + 1});
  // The manager's own view of the tunnel has to agree with what the loaded copy's connection says.
  ASSERT_TRUE(next.manager.firstTunnel());
  EXPECT_EQ(next.manager.firstTunnel()->status, VpnStatus::Connected);
}

TEST_F(HostTunnelManagerTest, ALaunchFinishesTheTransitionAQuitInterrupted) {
  struct Case {
    const char* name;
    bool stop;
    double away;  // seconds between the quit and the next launch
    VpnStatus atLaunch;
    VpnStatus settled;
  };
  // The times away lie on both sides of the two delays. A start takes 1 s, so 0.3 s leaves it
  // connecting and 5 s completes it; a stop takes 0.5 s, so 0.1 s leaves it disconnecting.
  const Case cases[] = {
      {"start long done", false, 5, VpnStatus::Connected, VpnStatus::Connected},
      {"start still under way", false, 0.3, VpnStatus::Connecting, VpnStatus::Connected},
      {"stop long done", true, 5, VpnStatus::Disconnected, VpnStatus::Disconnected},
      {"stop still under way", true, 0.1, VpnStatus::Disconnecting, VpnStatus::Disconnected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case begins without saved configurations, so firstTunnel below can only be the one made
    // in this case.
    std::filesystem::remove(file());
    // The clock runs on from case to case, so the connected date is measured from here and not
    // from kStart.
    const double began = loop.now().secondsSince1970;
    {
      TunnelRun run(file(), loop, center);
      std::shared_ptr<TunnelProviderManager> copy = run.saveNew();
      // A stop needs a connection to end, so the tunnel is first brought up for its full second.
      if (c.stop) {
        copy->connection().startVPNTunnel(std::nullopt, nullptr);
        loop.advance(1);
      }
      loop.advance(0.2);
      if (c.stop)
        copy->connection().stopVPNTunnel();
      else
        copy->connection().startVPNTunnel(std::nullopt, nullptr);
    }
    loop.advance(c.away);
    TunnelRun next(file(), loop, center);
    // Read before the loop turns again: the constructor alone must have worked out where the
    // transition stands.
    EXPECT_EQ(next.manager.firstTunnel()->status, c.atLaunch);
    loop.advance(1);
    EXPECT_EQ(next.manager.firstTunnel()->status, c.settled);
    // The start began 0.2 s in: connected a second later, whenever the launch came.
    const std::optional<Date> connected = next.manager.firstTunnel()->connectedDate;
    ASSERT_EQ(connected.has_value(), c.settled == VpnStatus::Connected);
    if (connected) {
      // 0.2 s before the start plus 1 s of connecting make 1.2. The tolerance is needed because a
      // double near 1.8e9 has steps of about 2.4e-7, so the difference is not exact.
      EXPECT_NEAR(connected->secondsSince1970 - began, 1.2, 1e-3);
    }
  }
}

TEST_F(HostTunnelManagerTest, AFileThatIsNoConfigurationListReadsAsNoneAndIsMovedAside) {
  // A real save supplies the bytes, and the cases below damage them. The file is read as soon as
  // saveNew returns, with the run still open.
  const std::string valid = [&] {
    TunnelRun run(file(), loop, center);
    run.saveNew();
    return readFile(file());
  }();
  auto plist = [](const Value& value) { return *binaryPlistData(value); };
  const Value entry = valueFromPlistData(valid).value()["Configurations"][std::size_t{0}];
  // Replaces one member in a copy of the valid entry, so a rejection can be put down to that
  // member.
  auto withMember = [&](const char* key, Value member) {
    Dictionary changed = *entry.asDictionary();
    changed[key] = std::move(member);
    return plist(Dictionary{{"Configurations", Array{Value(std::move(changed))}}});
  };
  // In the last case each entry would be valid alone; the repeated identifier is what makes the
  // list wrong. One bad entry rejects the whole file, so no part of it is loaded.
  const std::pair<const char*, std::string> cases[] = {
      {"truncated", valid.substr(0, valid.size() / 2)},
      {"another format", "{\"Configurations\": []}"},
      {"an array at the top", plist(Array{entry})},
      {"configurations that are no list", plist(Dictionary{{"Configurations", "all"}})},
      {"a flag of the wrong kind", withMember("Enabled", "yes")},
      {"a status out of range", withMember("Status", 9)},
      {"an entry without identifier", withMember("Identifier", "")},
      {"the same identifier twice", plist(Dictionary{{"Configurations", Array{entry, entry}}})},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    // Clears away the previous case's .corrupt file too, so the checks below cannot pass on an old
    // one.
    std::filesystem::remove_all(dir.path());
    std::filesystem::create_directories(dir.path());
    writeFile(file(), bytes);
    TunnelRun run(file(), loop, center);
    EXPECT_TRUE(run.loadAll().empty());
    EXPECT_EQ(run.manager.firstTunnel(), std::nullopt);
    EXPECT_EQ(run.manager.movedAside(), dir.path() / "TunnelConfigurations.plist.corrupt");
    // The rejected content is kept byte for byte under the new name.
    EXPECT_EQ(readFile(dir.path() / "TunnelConfigurations.plist.corrupt"), bytes);
    // With the bad file out of the way, a save at the usual path works again, and a fresh manager
    // reads back that one configuration.
    run.saveNew();
    EXPECT_EQ(TunnelRun(file(), loop, center).loadAll().size(), 1u);
  }
}

TEST_F(HostTunnelManagerTest, FaultsBreakWhatTheyName) {
  {
    // The blocks below load this configuration, so it is saved first by a run without a fault.
    TunnelRun run(file(), loop, center);
    run.saveNew();
  }
  {
    TunnelRun run(file(), loop, center, TunnelFault::Load);
    std::optional<std::string> error;
    EXPECT_TRUE(run.loadAll(&error).empty());
    EXPECT_EQ(error, "the VPN configurations could not be loaded");
  }
  {
    TunnelRun run(file(), loop, center, TunnelFault::Save);
    std::shared_ptr<TunnelProviderManager> copy = run.manager.makeManager();
    copy->setProtocolConfiguration(TunnelProviderProtocol{"172.0.0.1", std::nullopt, Value()});
    EXPECT_EQ(run.save(*copy), "the VPN configuration could not be saved");
    // With this fault a new configuration fails before the user is asked.
    EXPECT_TRUE(run.questions.empty());
    // A configuration that is already in the file cannot be saved again either.
    EXPECT_EQ(run.save(*run.loadAll().at(0)), "the VPN configuration could not be saved");
  }
  // The faulty status takes the place of Connecting, and the rest of the sequence is as usual. The
  // tunnel's state is kept in the file, so each round has to end in Disconnected for the next to
  // start from there.
  for (auto [fault, first] : {std::pair{TunnelFault::Invalid, VpnStatus::Invalid},
                              std::pair{TunnelFault::Reasserting, VpnStatus::Reasserting}}) {
    SCOPED_TRACE(vpnStatusName(first));
    TunnelRun run(file(), loop, center, fault);
    std::shared_ptr<TunnelProviderManager> copy = run.loadAll().at(0);
    observed = &copy->connection();
    reports.clear();
    ASSERT_TRUE(copy->connection().startVPNTunnel(std::nullopt, nullptr));
    loop.advance(1);
    copy->connection().stopVPNTunnel();
    // One second is more than the half second a stop needs.
    loop.advance(1);
    EXPECT_EQ(reports, (std::vector<VpnStatus>{first, VpnStatus::Connected,
                                               VpnStatus::Disconnecting, VpnStatus::Disconnected}));
    observed = nullptr;
  }
}

TEST_F(HostTunnelManagerTest, TheProviderRunsWhileTheTunnelIsConnected) {
  Value list = Array{"ads.example", "tracker.example"};
  // The closure refers to `list` itself, so a provider asks for its content when it needs it.
  // `tunnel` is taken before the manager gets ownership and is used only while that run is open.
  auto provider = std::make_unique<DomainListTunnelProvider>([&] { return list; });
  DomainListTunnelProvider& tunnel = *provider;
  {
    TunnelRun run(file(), loop, center);
    run.manager.setProvider(std::move(provider));
    std::shared_ptr<TunnelProviderManager> copy = run.saveNew();
    copy->connection().startVPNTunnel(std::nullopt, nullptr);
    loop.advance(0.5);
    EXPECT_EQ(tunnel.domains(), std::nullopt) << "not before the tunnel is up";
    loop.advance(0.5);
    EXPECT_EQ(tunnel.domains(), list);
    copy->connection().stopVPNTunnel();
    loop.advance(0.5);
    // The provider gives up its domains once the stop has completed.
    EXPECT_EQ(tunnel.domains(), std::nullopt);
    // The tunnel is left connected when the block ends, which is the state the next launch has to
    // find.
    copy->connection().startVPNTunnel(std::nullopt, nullptr);
    loop.advance(1);
  }
  // A later launch finds the tunnel up and hands it to the provider it is given.
  list = Array{"other.example"};
  TunnelRun next(file(), loop, center);
  auto later = std::make_unique<DomainListTunnelProvider>([&] { return list; });
  DomainListTunnelProvider& adopted = *later;
  // The list was changed after the first run, so the domains below must have been read anew. The
  // loop is not turned: setProvider itself starts the provider when the tunnel is already up.
  next.manager.setProvider(std::move(later));
  EXPECT_EQ(adopted.domains(), list);
}

}  // namespace
}  // namespace vantrel
