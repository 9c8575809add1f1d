// `vantrel call SERVICE` as a user runs it, against the reference server.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "e2e_support.h"
#include "platform/json.h"

namespace vantrel::testing {
namespace {

ProgramRun call(const DevserverProcess& server, const TempDir& data,
                const std::vector<std::string>& arguments,
                std::vector<std::string> environment = {}) {
  std::vector<std::string> command = {VANTREL_APP, "call"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  environment.insert(
      environment.end(),
      {"VANTREL_SERVER_HOST=" + server.host(), "VANTREL_CA_FILE=" + server.caFile().string(),
       "VANTREL_DATA_ROOT=" + data.path().string(),
       std::string("VANTREL_PAYLOAD_KEY=") + kDevserverPayloadKey,
       std::string("VANTREL_SIGN_SALT=") + kDevserverSignatureSalt});
  return runProgram(command, environment);
}

TEST(CallCommandTest, PrintsTheDecodedReply) {
  DevserverProcess server;
  ASSERT_TRUE(server.running()) << server.error();
  TempDir data;

  ProgramRun run = call(server, data, {"getUpInfo"});

  EXPECT_EQ(run.status, 0) << run.err;
  std::ifstream file(server.replies() / "getUpInfo.json");
  std::ostringstream expected;
  expected << file.rdbuf();
  EXPECT_EQ(readJson(run.out), readJson(expected.str())) << run.out;
}

TEST(CallCommandTest, FailuresPrintTheRequestLayersMessageAndExitNonZero) {
  struct Case {
    const char* fault;
    const char* message;
  };
  const Case cases[] = {{"status:404", "response error or data nil"},
                        {"wrong-key", "json serialization error"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    DevserverProcess server(withFault(c.fault));
    ASSERT_TRUE(server.running()) << server.error();
    TempDir data;

    ProgramRun run = call(server, data, {"listAds"});

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, std::string("vantrel call: ") + c.message + "\n");
    EXPECT_EQ(run.out, "");
  }
}

TEST(CallCommandTest, AReplyBeyondTheConfiguredLimitFailsWithTheTransportMessage) {
  DevserverProcess server;
  ASSERT_TRUE(server.running()) << server.error();
  TempDir data;

  ProgramRun run = call(server, data, {"listAds"}, {"VANTREL_MAX_REPLY_BYTES=100"});

  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "vantrel call: The server's reply is larger than the limit of 100 bytes.\n");
  EXPECT_EQ(run.out, "");
}

TEST(CallCommandTest, RejectsAServiceNameThatIsNotOnePathSegment) {
  DevserverProcess server;
  ASSERT_TRUE(server.running()) << server.error();
  TempDir data;
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{}, {"../adc/listAds"}, {"list?x=1"}, {"a", "b"}}) {
    ProgramRun run = call(server, data, arguments);
    EXPECT_EQ(run.status, 2) << ::testing::PrintToString(arguments);
  }
  EXPECT_TRUE(server.loggedRequests().empty());
}

}  // namespace
}  // namespace vantrel::testing
