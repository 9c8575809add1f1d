// `vantrel call SERVICE` as a user runs it, against the reference server.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "e2e_support.h"
#include "platform/json.h"

namespace vantrel::testing {
namespace {

// Runs the call command against the given server with all it needs to succeed: host, CA file, data
// folder, payload key and signature salt. Tests that leave one of these out use runProgram
// directly.
ProgramRun call(const DevserverProcess& server, const TempDir& data,
                const std::vector<std::string>& arguments,
                std::vector<std::string> environment = {}) {
  std::vector<std::string> command = {VANTREL_APP, "call"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  // These five settings are appended to the caller's, so the environment argument is for other
  // names, such as VANTREL_MAX_REPLY_BYTES.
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
  // Both sides are parsed before they are compared, so the spacing and line breaks of the printed
  // JSON do not matter.
  EXPECT_EQ(readJson(run.out), readJson(expected.str())) << run.out;
}

TEST(CallCommandTest, FailuresPrintTheRequestLayersMessageAndWhyAndExitNonZero) {
  struct Case {
    const char* fault;
    const char* message;
    const char* why;
  };
  // The two HTTP errors share one message and differ only in the reason, which for 403 has to name
  // the salt setting. A wrong key shows only once the reply is deciphered, so its message is
  // another one.
  const Case cases[] = {
      {"status:404", "response error or data nil", "the server answered 404 (Not Found)"},
      {"status:403", "response error or data nil", "VANTREL_SIGN_SALT"},
      {"wrong-key", "json serialization error", "the reply did not decipher under the payload key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // The fault is fixed when the server starts, so each case needs a server of its own.
    DevserverProcess server(withFault(c.fault));
    ASSERT_TRUE(server.running()) << server.error();
    TempDir data;

    ProgramRun run = call(server, data, {"listAds"});

    EXPECT_EQ(run.status, 1);
    // Searching backwards from position 0 can match only at the very start, so this is a
    // starts-with test: the message fills the first line, and a second line with the same prefix
    // holds the reason.
    EXPECT_EQ(run.err.rfind(std::string("vantrel call: ") + c.message + "\nvantrel call: ", 0), 0u)
        << run.err;
    EXPECT_NE(run.err.find(c.why), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

TEST(CallCommandTest, AnUntrustedCertificateIsExplainedWithItsHostAndWhy) {
  DevserverProcess server;
  ASSERT_TRUE(server.running()) << server.error();
  TempDir data;
  // VANTREL_CA_FILE is left out here, so the program has no reason to trust the CA that issued the
  // server's certificate.
  ProgramRun run = runProgram(
      {VANTREL_APP, "call", "listAds"},
      {"VANTREL_SERVER_HOST=" + server.host(), "VANTREL_DATA_ROOT=" + data.path().string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("certificate is not trusted for 127.0.0.1"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("issuer certificate"), std::string::npos) << run.err;
}

TEST(CallCommandTest, WithoutAServerItCallsTheReferenceServerAsTheWindowDoes) {
  TempDir data;
  // Only the data folder is set: the program has to find a server, its CA, the key and the salt
  // without help from the environment.
  ProgramRun run =
      runProgram({VANTREL_APP, "call", "getUpInfo"}, {"VANTREL_DATA_ROOT=" + data.path().string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\"success\": true"), std::string::npos) << run.out;
}

TEST(CallCommandTest, AReplyBeyondTheConfiguredLimitFailsWithTheTransportMessage) {
  DevserverProcess server;
  ASSERT_TRUE(server.running()) << server.error();
  TempDir data;

  ProgramRun run = call(server, data, {"listAds"}, {"VANTREL_MAX_REPLY_BYTES=100"});

  EXPECT_EQ(run.status, 1);
  // The whole error output is compared, so this failure has to stay a single line, without the
  // second line that the failures above print.
  EXPECT_EQ(run.err, "vantrel call: The server's reply is larger than the limit of 100 bytes.\n");
  EXPECT_EQ(run.out, "");
}

TEST(CallCommandTest, RejectsAServiceNameThatIsNotOnePathSegment) {
  DevserverProcess server;
  ASSERT_TRUE(server.running()) << server.error();
  TempDir data;
  // The cases are no name at all, a path that climbs out of its folder, a name with a query and
  // two names. Status 2 sets such wrong usage apart from the 1 of a call that failed.
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{}, {"../adc/listAds"}, {"list?x=1"}, {"a", "b"}}) {
    ProgramRun run = call(server, data, arguments);
    EXPECT_EQ(run.status, 2) << ::testing::PrintToString(arguments);
  }
  // One server serves all the cases, so its empty log shows that none of them got as far as
  // sending a request.
  EXPECT_TRUE(server.loggedRequests().empty());
}

}  // namespace
}  // namespace vantrel::testing
