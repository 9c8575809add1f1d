#include "platform/host/tunnel_provider_process.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "filter_process.h"
#include "host/host_test_util.h"
#include "platform/host/filter_status.h"
#include "support/test_dns_upstream.h"

extern char** environ;

namespace vantrel::testing {
namespace {

// This process's environment without the VANTREL_ settings, and with `variables`.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& variables) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry)
    if (std::string(*entry).rfind("VANTREL_", 0) != 0) environment.emplace_back(*entry);
  for (const auto& [name, value] : variables) environment.push_back(name + "=" + value);
  return environment;
}

// The parent process and the session of a process, from /proc.
std::pair<pid_t, pid_t> parentAndSession(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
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
  TunnelProviderProcess provider(std::map<std::string, std::string> variables = {},
                                 std::filesystem::path program = VANTREL_TUNNEL_PROGRAM) {
    variables.emplace("VANTREL_DNS_PORT", "0");
    variables.emplace("VANTREL_DNS_UPSTREAM", upstream_.address());
    return TunnelProviderProcess(program, hostSettingsFor(folder_.path()),
                                 environmentWith(variables));
  }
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

  ASSERT_TRUE(process.start(error)) << error;
  EXPECT_EQ(status()->pid, started->pid) << "a running filter is not started twice";

  process.stop();
  EXPECT_FALSE(process.running());
  EXPECT_FALSE(status());
  process.stop();
}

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

}  // namespace
}  // namespace vantrel::testing
