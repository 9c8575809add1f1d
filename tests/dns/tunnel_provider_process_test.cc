/*
 * Runs the real tunnel program through TunnelProviderProcess and checks when the filter starts,
 * what it reports and when it ends. The fixture supplies a temporary data root and a test
 * upstream; the filter's state is read back from its status file, and DNS queries show that it
 * really answers. The last test places the provider under a HostPlatform and follows one tunnel
 * through two launches. There the tunnel moves on virtual time while the filter is a real process.
 */
#include "platform/host/tunnel_provider_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "filter_process.h"
#include "host/host_test_util.h"
#include "platform/host/filter_status.h"
#include "platform/host/host_platform.h"
#include "platform/manual_loop.h"
#include "support/test_dns_upstream.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace vantrel::testing {
namespace {

// This process's environment without the VANTREL_ settings, and with `variables`.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& variables) {
  // Inherited settings are left out first, because with one name present twice it would be open
  // which value the child finds.
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry)
    if (std::string(*entry).rfind("VANTREL_", 0) != 0) environment.emplace_back(*entry);
  for (const auto& [name, value] : variables) environment.push_back(name + "=" + value);
  return environment;
}

// The parent process and the session of a process, from /proc.
std::pair<pid_t, pid_t> parentAndSession(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  // The name may itself contain blanks and parentheses, so the search is for the last one. In "12
  // (a b) S 1 12 12" the fields then begin at S, and the parent is 1.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // After "PID (NAME) STATE": the parent, the group, the session.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  char state = 0;
  pid_t parent = 0, group = 0, session = 0;
  fields >> state >> parent >> group >> session;
  return {parent, session};
}

class TunnelProviderProcessTest : public ::testing::Test {
 protected:
  // A test's own values win, since emplace() does not replace them. Port 0 lets the filter take a
  // free port, so the tests read the actual one from the status.
  TunnelProviderProcess provider(std::map<std::string, std::string> variables = {},
                                 std::filesystem::path program = VANTREL_TUNNEL_PROGRAM) {
    variables.emplace("VANTREL_DNS_PORT", "0");
    variables.emplace("VANTREL_DNS_UPSTREAM", upstream_.address());
    return TunnelProviderProcess(program, hostSettingsFor(folder_.path()),
                                 environmentWith(variables));
  }
  // Reads the file anew on every call; a copy kept from earlier does not follow the filter's state
  // or counters.
  std::optional<FilterStatus> status() const {
    return readFilterStatus(filterStatusFile(folder_.path()));
  }

  TempDir folder_;
  TestDnsUpstream upstream_;
};

TEST_F(TunnelProviderProcessTest, StartsOneDetachedFilterOnTheGroupStoreAndStopsIt) {
  writeAdsList(folder_.path(), std::vector<std::string>{"ads.example.com"});
  TunnelProviderProcess process = provider();
  std::string error;
  ASSERT_TRUE(process.start(error)) << error << readFile(filterLogFile(folder_.path()));
  const std::optional<FilterStatus> started = status();
  ASSERT_TRUE(started);
  EXPECT_TRUE(process.running());
  EXPECT_GT(started->port, 0);
  EXPECT_EQ(started->listedNames, 1u);
  // A session of its own, and not a child of ours: it outlives whoever started it.
  const auto [parent, session] = parentAndSession(started->pid);
  EXPECT_NE(parent, ::getpid());
  EXPECT_NE(session, ::getsid(0));
  EXPECT_EQ(ldns_pkt_get_rcode(ask(started->port, "x.ads.example.com").get()), LDNS_RCODE_NXDOMAIN);

  // Starting again succeeds without a new process: the pid stays the same.
  ASSERT_TRUE(process.start(error)) << error;
  EXPECT_EQ(status()->pid, started->pid) << "a running filter is not started twice";

  process.stop();
  EXPECT_FALSE(process.running());
  EXPECT_FALSE(status());
  // A second stop, with no filter left, must do no harm.
  process.stop();
}

// Two ways to fail. A program that starts but refuses its settings leaves the reason in the log,
// and the error names that log file. A program that does not exist is reported in the error
// itself.
TEST_F(TunnelProviderProcessTest, AFilterThatCannotStartIsReportedWithItsLog) {
  std::string error;
  TunnelProviderProcess broken = provider({{"VANTREL_DNS_BLOCK_ANSWER", "refused"}});
  EXPECT_FALSE(broken.start(error));
  EXPECT_NE(error.find("vantrel-tunnel.log"), std::string::npos) << error;
  EXPECT_NE(readFile(filterLogFile(folder_.path())).find("VANTREL_DNS_BLOCK_ANSWER"),
            std::string::npos);
  EXPECT_FALSE(broken.running());

  TunnelProviderProcess missing = provider({}, folder_.path() / "no-such-program");
  EXPECT_FALSE(missing.start(error));
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
}

// Waits until no filter holds the data root's status file (the lock goes with its process).
void awaitFilterGone(const std::filesystem::path& dataRoot) {
  // The file must still be there, since the lock is taken on it.
  const int fd = ::open(filterStatusFile(dataRoot).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Blocks while the filter holds its lock. The system releases a lock when its process ends, so
  // this also works for a killed filter, and it is needed because kill() returns before the
  // process is gone.
  EXPECT_EQ(::flock(fd, LOCK_SH), 0);
  ::close(fd);
}

TEST_F(TunnelProviderProcessTest, RunsWhileTheTunnelIsConnectedOutlivingTheApplication) {
  writeAdsList(folder_.path(), std::vector<std::string>{"ads.example.com"});
  // A launch of the application on virtual time, with the filter as the tunnel's provider.
  auto launch = [&](ManualLoop& loop) {
    auto platform = std::make_unique<HostPlatform>(
        hostSettingsFor(folder_.path()),
        HostParts{loop.mainQueue(), loop, std::make_unique<FakeHttpsClient>()});
    HostTunnelManager& tunnels = platform->hostTunnelManager();
    // Grants the permission at once, so saving the configuration does not wait for a user.
    tunnels.setPermissionPrompt([](const std::string&, const std::string&,
                                   std::function<void(bool)> answer) { answer(true); });
    tunnels.setProvider(std::make_unique<TunnelProviderProcess>(provider()));
    return platform;
  };
  auto tunnelStatus = [&] {
    // Asks from a separate process on the same data root, so the answer cannot come from state
    // held in this test.
    const ProgramResult result = runProgram({VANTREL_PROGRAM, "tunnel", "status"},
                                            {"VANTREL_DATA_ROOT=" + folder_.path().string(),
                                             "VANTREL_RESOURCES=" + sourceResources().string()},
                                            folder_.path());
    EXPECT_EQ(result.exitStatus, 0) << result.errors;
    return result.output.substr(result.output.find("filter:"));
  };

  ManualLoop firstLoop(Date{1.8e9});
  auto first = launch(firstLoop);
  std::shared_ptr<TunnelProviderManager> copy = first->hostTunnelManager().makeManager();
  copy->setProtocolConfiguration(TunnelProviderProtocol{"172.0.0.1", std::nullopt, Value()});
  copy->setEnabled(true);
  copy->saveToPreferences({});
  // Lets the queued work of saving finish before the tunnel is started.
  firstLoop.runUntilIdle();
  ASSERT_TRUE(copy->connection().startVPNTunnel(std::nullopt, nullptr));
  EXPECT_FALSE(status()) << "not before the tunnel is connected";
  // One virtual second is enough for the tunnel to connect, and the filter starts with it.
  firstLoop.advance(1);
  const std::optional<FilterStatus> started = status();
  ASSERT_TRUE(started) << readFile(filterLogFile(folder_.path()));
  EXPECT_EQ(ldns_pkt_get_rcode(ask(started->port, "ads.example.com").get()), LDNS_RCODE_NXDOMAIN);
  // The one query above was for a listed name, so both counters stand at 1.
  EXPECT_EQ(tunnelStatus(),
            "filter: 127.0.0.1:" + std::to_string(started->port) + "\nqueries: 1\nblocked: 1\n");

  // The application ends; the tunnel and its filter go on.
  copy.reset();
  // Destroys the platform object, which stands for the application's end. The filter must keep its
  // pid.
  first.reset();
  ASSERT_TRUE(status());
  EXPECT_EQ(status()->pid, started->pid);

  // The filter goes (killed); the next launch finds the tunnel connected and starts it again.
  ::kill(started->pid, SIGKILL);
  awaitFilterGone(folder_.path());
  // SIGKILL gave the filter no chance to tidy up, so its status file is still there and must not
  // pass for a running filter.
  EXPECT_EQ(tunnelStatus(), "filter: not running\nqueries: 0\nblocked: 0\n");
  ManualLoop secondLoop(Date{1.8e9 + 60});
  auto second = launch(secondLoop);
  // Read without advancing the loop: the filter has to be up by the time launch() returns.
  const std::optional<FilterStatus> restarted = status();
  ASSERT_TRUE(restarted) << readFile(filterLogFile(folder_.path()));
  EXPECT_NE(restarted->pid, started->pid);
  // The counters belong to one run of the filter, so the earlier query is not carried over.
  EXPECT_EQ(restarted->queries, 0u);

  // Disconnecting stops it.
  std::vector<std::shared_ptr<TunnelProviderManager>> saved;
  second->hostTunnelManager().loadAllFromPreferences(
      [&](auto managers, std::optional<std::string>) { saved = std::move(managers); });
  // The callback that fills `saved` has run once the loop is idle.
  secondLoop.runUntilIdle();
  ASSERT_EQ(saved.size(), 1u);
  saved.front()->connection().stopVPNTunnel();
  EXPECT_TRUE(status()) << "still running while disconnecting";
  // Disconnecting takes virtual time too; the filter is there until it is over and gone after half
  // a second.
  secondLoop.advance(0.5);
  EXPECT_FALSE(status());
  EXPECT_EQ(tunnelStatus(), "filter: not running\nqueries: 0\nblocked: 0\n");
}

}  // namespace
}  // namespace vantrel::testing
