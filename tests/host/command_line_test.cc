/*
 * Runs the built vantrel program as a child process with chosen words and environment, then checks
 * its exit status, standard output and standard error. The fixture gives each test its own
 * temporary directory, so stored state passes only between the runs of one test. The tests expect
 * status 0 for success, 1 when settings or the display cannot be used, and 2 for a mistake in the
 * words. The tunnel test also drives the platform inside the test process over the same data root,
 * and starts the program after each step to see what was stored.
 */
#include <gtest/gtest.h>

#include "host_test_util.h"
#include "platform/host/host_platform.h"
#include "store/data_manager.h"
#include "store/settings_keys.h"
#include "support/test_platform.h"

namespace vantrel {
namespace {

class CommandLineTest : public ::testing::Test {
 protected:
  // Takes the environment by value because two entries are appended to it: callers can pass the
  // same vector again, as the identity test does for its second run. The program's own path goes
  // first in argv, so callers give only the words after it.
  testing::ProgramResult vantrel(const std::vector<std::string>& arguments,
                                 std::vector<std::string> environment) {
    std::vector<std::string> argv = {VANTREL_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    environment.push_back("VANTREL_RESOURCES=" + testing::sourceResources().string());
    environment.push_back("PATH=/usr/bin:/bin");
    return testing::runProgram(argv, environment, dir_.path());
  }
  // Names a directory that nothing here creates; the program has to make it on its first run.
  std::string dataRoot() const { return "VANTREL_DATA_ROOT=" + (dir_.path() / "root").string(); }
  testing::TempDir dir_;
};

TEST_F(CommandLineTest, IdentityPrintsOneLinePerFactAndKeepsTheUid) {
  const std::vector<std::string> environment = {dataRoot(), "VANTREL_MACHINE=iPhone9,4",
                                                "VANTREL_LANGUAGES=zh-Hans-CN,en"};
  testing::ProgramResult first = vantrel({"identity"}, environment);
  ASSERT_EQ(first.exitStatus, 0) << first.errors;
  const std::string prefix = "uid: ";
  // With position 0, rfind can match only at the start, so this is a prefix test. It must stop the
  // test on failure, since substr below throws when the output is shorter than the prefix.
  ASSERT_EQ(first.output.rfind(prefix, 0), 0u) << first.output;
  const std::string uid = first.output.substr(prefix.size(), 40);
  // Comparing the whole output also fixes the uid's length at 40: a shorter or longer one would
  // put the line break in another place.
  EXPECT_EQ(first.output, "uid: " + uid +
                              "\nmodel: iPhone 7 Plus\nlanguage: zh-Hans-CN\nappVersion: 1.0\n"
                              "reqVersion: 3\n");
  EXPECT_EQ(first.errors, "");
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "root" / "Keychain.plist"));

  // A separate process over the same data root must print the same uid, so the uid has to be
  // stored and not made anew.
  testing::ProgramResult second = vantrel({"identity"}, environment);
  EXPECT_EQ(second.output, first.output);
}

TEST_F(CommandLineTest, UnusableSettingsGiveAClearMessageAndAFailingStatus) {
  // A plain file stands where a directory is needed, so neither a root beneath it nor a root in
  // its place can be made.
  testing::writeFile(dir_.path() / "file", "x");
  const std::vector<std::tuple<std::string, std::vector<std::string>, std::string>> cases = {
      {"data root under a file",
       {"VANTREL_DATA_ROOT=" + (dir_.path() / "file" / "root").string()},
       "vantrel: cannot create the data root"},
      {"data root is a file",
       {"VANTREL_DATA_ROOT=" + (dir_.path() / "file").string()},
       "data root"},
      {"short payload key", {dataRoot(), "VANTREL_PAYLOAD_KEY=short"}, "VANTREL_PAYLOAD_KEY"},
  };
  for (const auto& [name, environment, message] : cases) {
    testing::ProgramResult result = vantrel({"identity"}, environment);
    EXPECT_EQ(result.exitStatus, 1) << name << ": " << result.errors;
    EXPECT_NE(result.errors.find(message), std::string::npos) << name << ": " << result.errors;
    // The rejected key's value must not be repeated in the message; only the variable's name may
    // appear.
    EXPECT_EQ(result.errors.find("short"), std::string::npos) << name << ": " << result.errors;
    EXPECT_EQ(result.output, "") << name;
  }
}

TEST_F(CommandLineTest, IdentityTakesNoArguments) {
  testing::ProgramResult result = vantrel({"identity", "extra"}, {dataRoot()});
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_NE(result.errors.find("usage"), std::string::npos);
}

TEST_F(CommandLineTest, HelpGoesToStandardOutputAndMistakesNameThemselves) {
  for (const char* help : {"help", "--help", "-h"}) {
    testing::ProgramResult result = vantrel({help}, {dataRoot()});
    EXPECT_EQ(result.exitStatus, 0) << help;
    EXPECT_EQ(result.output.rfind("usage: vantrel", 0), 0u) << help << ": " << result.output;
    for (const char* command : {"identity", "call", "merge", "fetch-lists"})
      EXPECT_NE(result.output.find(command), std::string::npos) << help << " lists " << command;
    EXPECT_EQ(result.errors, "") << help;
  }
  // Each message has to quote the offending word. In the --drive case the option is known, so the
  // complaint is about the word after it.
  const std::vector<std::pair<std::vector<std::string>, std::string>> mistakes = {
      {{"idnetity"}, "vantrel: unknown command idnetity"},
      {{"--drvie"}, "vantrel: unknown option --drvie"},
      {{"-x"}, "vantrel: unknown option -x"},
      {{"--drive", "now"}, "vantrel: unexpected word now"},
      {{"identity", "a", "b"}, "vantrel identity: unexpected extra words: a b"},
      {{"fetch-lists", "all"}, "vantrel fetch-lists: unexpected extra words: all"},
      {{"call", "getUpInfo", "listAds"}, "vantrel call: unexpected extra words: listAds"},
      {{"call", "../x"}, "vantrel call: ../x is not a service name"},
      {{"help", "call"}, "vantrel help: unexpected extra words: call"},
  };
  for (const auto& [arguments, message] : mistakes) {
    testing::ProgramResult result = vantrel(arguments, {dataRoot()});
    EXPECT_EQ(result.exitStatus, 2) << message;
    EXPECT_NE(result.errors.find(message), std::string::npos) << result.errors;
    EXPECT_EQ(result.output, "") << message;
  }
}

TEST_F(CommandLineTest, TheWindowWithoutADisplaySaysHowToRunHeadless) {
  // The environment holds no DISPLAY or WAYLAND_DISPLAY.
  const std::vector<std::vector<std::string>> environments = {
      {dataRoot()},
      {dataRoot(), "QT_QPA_PLATFORM=xcb"},
      {dataRoot(), "QT_QPA_PLATFORM=wayland"},
      {dataRoot(), "QT_QPA_PLATFORM=no-such-platform"},
  };
  for (const std::vector<std::string>& environment : environments) {
    testing::ProgramResult result = vantrel({}, environment);
    // environment.back() tells the cases apart: it is the platform setting, or the data root in
    // the first case.
    EXPECT_EQ(result.exitStatus, 1) << environment.back() << ": a plain exit, no signal";
    EXPECT_NE(result.errors.find("vantrel --drive"), std::string::npos)
        << environment.back() << ": " << result.errors;
    // The first letter is left off so that both Reinstalling and reinstalling are caught, a word
    // from the toolkit's own advice on a missing platform plugin.
    EXPECT_EQ(result.errors.find("einstalling"), std::string::npos) << result.errors;
  }
}

// The commands that show no window run without the toolkit, and without libcurl when they send
// no request: loading them would take longer than the commands themselves.
TEST_F(CommandLineTest, CommandsWithoutAWindowOrARequestLoadNeitherTheToolkitNorLibcurl) {
  const std::vector<std::vector<std::string>> commands = {
      {"identity"}, {"help"}, {"blocker", "status"}, {"tunnel", "status"}};
  for (const std::vector<std::string>& command : commands) {
    // LD_DEBUG=libs makes the glibc loader write its library searches to standard error, where the
    // checks below look for names.
    testing::ProgramResult result = vantrel(command, {dataRoot(), "LD_DEBUG=libs"});
    EXPECT_EQ(result.exitStatus, 0) << command.front() << ": " << result.errors;
    // Without this check the two absence checks would also pass if the loader had written nothing.
    EXPECT_NE(result.errors.find("libplist"), std::string::npos)
        << command.front() << ": the loader's account of the libraries is missing";
    EXPECT_EQ(result.errors.find("libQt6"), std::string::npos) << command.front();
    EXPECT_EQ(result.errors.find("libcurl"), std::string::npos) << command.front();
  }
}

TEST_F(CommandLineTest, TunnelStatusTellsTheConnectionAsTheLastRunLeftIt) {
  // This run has no provider: the filter never runs.
  const std::string noFilter = "filter: not running\nqueries: 0\nblocked: 0\n";
  // Every call starts a new process, so it sees only what has reached the data root by then, not
  // the memory of this test.
  auto status = [&] {
    testing::ProgramResult result = vantrel({"tunnel", "status"}, {dataRoot()});
    EXPECT_EQ(result.exitStatus, 0) << result.errors;
    EXPECT_EQ(result.errors, "");
    return result.output;
  };
  EXPECT_EQ(status(), "status: none\ndomains: 0\n" + noFilter);

  // A run of the application on virtual time that starts at 2027-01-15T08:00:00Z.
  ManualLoop loop(Date{1.8e9});
  HostPlatform platform(
      testing::hostSettingsFor(dir_.path() / "root"),
      HostParts{loop.mainQueue(), loop, std::make_unique<testing::FakeHttpsClient>()});
  ScopedPlatform scope(platform);
  // The group store is reached through static calls and could outlast one test, so it is dropped
  // before the in-process part and again at the end.
  DataManager::forgetGroupStoreForTesting();
  DataManager::setGroupData(Value(Array{"a.example", "b.example", "c.example"}), keys::kAdsList);
  HostTunnelManager& tunnels = platform.hostTunnelManager();
  tunnels.setPermissionPrompt([](const std::string&, const std::string&,
                                 std::function<void(bool)> answer) { answer(true); });
  std::shared_ptr<TunnelProviderManager> copy = tunnels.makeManager();
  copy->setProtocolConfiguration(TunnelProviderProtocol{"172.0.0.1", std::nullopt, Value()});
  copy->setEnabled(true);
  copy->saveToPreferences({});
  // The save is finished only once the loop has run its queued work; the status is read after
  // that.
  loop.runUntilIdle();
  EXPECT_EQ(status(), "status: disconnected\ndomains: 3\n" + noFilter);
  ASSERT_TRUE(copy->connection().startVPNTunnel(std::nullopt, nullptr));
  EXPECT_EQ(status(), "status: connecting\ndomains: 3\n" + noFilter);
  // Virtual time moves one second past 1.8e9, which gives the 08:00:01 in connected-since.
  loop.advance(1);
  EXPECT_EQ(status(),
            "status: connected\nconnected-since: 2027-01-15T08:00:01Z\ndomains: 3\n" + noFilter);
  DataManager::forgetGroupStoreForTesting();
}

TEST_F(CommandLineTest, TunnelKnowsOnlyStatus) {
  // The first element spells out its type so that the braced list has one; the other two convert
  // to it.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"tunnel"}, {"tunnel", "start"}, {"tunnel", "status", "now"}}) {
    testing::ProgramResult result = vantrel(arguments, {dataRoot()});
    EXPECT_EQ(result.exitStatus, 2) << arguments.size();
    EXPECT_NE(result.errors.find("usage: vantrel tunnel status"), std::string::npos);
    EXPECT_EQ(result.output, "");
  }
}

}  // namespace
}  // namespace vantrel
