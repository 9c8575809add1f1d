/*
 * Drives NetManager against a test platform: a request is started, its address is deciphered again
 * with the payload key, and a reply made by hand goes back through decoding to the completion. The
 * fixture installs the platform for each test and offers startOnMain and respond, which both run
 * the loop until it is idle. A reply goes to the oldest open request, so the order of calls
 * decides which one is answered. Further tests cover the answer to a server's trust challenge and
 * the wrappers for single services.
 */
#include "net/net_manager.h"

#include <gtest/gtest.h>

#include <regex>

#include "net/net_test_support.h"
#include "platform/crypto.h"
#include "platform/platform.h"
#include "platform/queue.h"
#include "store/data_manager.h"
#include "support/test_platform.h"

namespace vantrel {
namespace {

using testing::encipheredBody;
using testing::Outcome;
using testing::requestParameters;

// Has to equal the address NetManager builds from the test platform's configuration, since it is
// compared with requests that were given just a service name.
constexpr char kBase[] = "https://api.example.test/adc/";

// The body is optional because an absent and an empty one end differently: with status 200,
// nullopt leads to "response error or data nil" and "" to "json serialization error".
HttpResponse reply(long status, std::optional<std::string> body) {
  HttpResponse response;
  response.statusCode = status;
  response.body = std::move(body);
  return response;
}

HttpResponse transportFailure(std::string error) {
  HttpResponse response;
  response.transportError = std::move(error);
  return response;
}

class NetManagerTest : public ::testing::Test {
 protected:
  // Starts the requests from a task of the main queue, as the pages do.
  void startOnMain(const std::function<void()>& start) {
    // The loop runs before this returns, so start is finished by then and may capture the caller's
    // locals by reference. The reply still waits for respond.
    platform_.mainQueue().post(start);
    platform_.loop.runUntilIdle();
  }

  // Answers the oldest request and runs what that posts.
  void respond(HttpResponse response) {
    platform_.https.respond(std::move(response));
    platform_.loop.runUntilIdle();
  }

  const std::string& key() const { return platform_.appConfig.payloadKey; }

  testing::TestPlatform platform_;
  // Declared after platform_, so it is set up later and taken down first, while the platform it
  // refers to still exists.
  ScopedPlatform installed_{platform_};
};

TEST_F(NetManagerTest, RequestSendsTheSevenMembersEncipheredInTheKeyParameter) {
  // These settings must reach the parameters: the machine iPhone9,3 arrives as the model name
  // iPhone 7, and of the two languages the first one is sent.
  platform_.fakeDevice.identifier = "client-0042";
  platform_.fakeDevice.machine = "iPhone9,3";
  platform_.standard.setObject(Value(Array{Value("zh-Hans-CN"), Value("en")}), "AppleLanguages");
  platform_.fakeBundle.info = Dictionary{{"CFBundleShortVersionString", Value("2.5")}};

  startOnMain([] { NetManager::requestWithName("listAds", nullptr); });

  ASSERT_EQ(platform_.https.sent().size(), 1u);
  const HttpRequest request = platform_.https.sent()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.timeoutSeconds, 15);
  EXPECT_TRUE(request.ignoreLocalCache);
  EXPECT_TRUE(request.url.starts_with(std::string(kBase) + "listAds?key=")) << request.url;

  // Works out the expected sign on its own: the MD5 of the identifier with a fixed suffix, as
  // lowercase hex with the high half of each byte first. Of the 32 digits, substr(8, 16) takes the
  // middle ones, 8 to 23.
  const std::string md5Hex = [] {
    std::string hex;
    for (unsigned char c : md5Digest("client-0042salt12345")) {
      hex += "0123456789abcdef"[c >> 4];
      hex += "0123456789abcdef"[c & 15];
    }
    return hex;
  }();
  std::optional<Value> parameters = requestParameters(request.url, key());
  ASSERT_TRUE(parameters) << request.url;
  EXPECT_EQ(*parameters, Value(Dictionary{
                             {"app_name", Value("Vantrel Pro")},
                             {"uid", Value("client-0042")},
                             {"model", Value("iPhone 7")},
                             {"language", Value("zh-Hans-CN")},
                             {"app_ver", Value("2.5")},
                             {"ver", Value(3)},
                             {"sign", Value(md5Hex.substr(8, 16))},
                         }))
      << describe(*parameters);

  // The delegate of the request is a NetManager for the address without the query.
  ASSERT_EQ(platform_.https.delegates().size(), 1u);
  // The cast gives null for a delegate of another class, and the assertion then ends the test
  // before path() is called.
  auto* delegate = dynamic_cast<NetManager*>(platform_.https.delegates()[0].get());
  ASSERT_NE(delegate, nullptr);
  EXPECT_EQ(delegate->path(), std::string(kBase) + "listAds");
}

TEST_F(NetManagerTest, KeyParameterBreaksBase64LinesAndLeavesPlusSlashAndEqualsUnescaped) {
  // Enough parameters for several lines, and byte values that give "+" and "/" in Base64.
  Dictionary data;
  for (int i = 0; i < 40; ++i) data["member" + std::to_string(i)] = Value("\xef\xbf\xbf value");
  // httpsAsyncRequest takes the parameters from its caller, so their amount can be chosen here;
  // requestWithName puts together its own.
  startOnMain([&] { NetManager::httpsAsyncRequest(std::string(kBase) + "x", data, nullptr); });
  ASSERT_EQ(platform_.https.sent().size(), 1u);
  const std::string text = testing::keyParameterText(platform_.https.sent()[0].url);

  std::vector<std::string> lines;
  // Splits at each escaped line break and steps over its 6 characters. When no more is found, the
  // rest is the last line. A text that ended in a break would therefore leave an empty last line,
  // which is refused below.
  for (std::size_t from = 0;;) {
    const std::size_t end = text.find("%0D%0A", from);
    lines.push_back(text.substr(from, end == std::string::npos ? std::string::npos : end - from));
    if (end == std::string::npos) break;
    from = end + 6;
  }
  ASSERT_GT(lines.size(), 2u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], std::regex("[A-Za-z0-9+/=]+"))) << i << ": " << lines[i];
    if (i + 1 < lines.size()) {
      EXPECT_EQ(lines[i].size(), 64u) << i;
    }
  }
  EXPECT_FALSE(lines.back().empty());
  EXPECT_LE(lines.back().size(), 64u);
  EXPECT_NE(text.find_first_of("+/"), std::string::npos) << text;
  // Depends on the amount of data: Base64 has no "=" at its end when the cipher text is a multiple
  // of 3 bytes long. Other members above could fail this line although the encoding is right.
  EXPECT_TRUE(text.ends_with("=")) << "the padding stays unescaped: " << text;
  EXPECT_EQ(requestParameters(platform_.https.sent()[0].url, key()), std::optional<Value>(data));
}

TEST_F(NetManagerTest, SignIsAlways16LowercaseHexDigits) {
  // The inputs run from an empty identifier to 500 characters and include text beyond ASCII,
  // because the length of the sign must not follow that of its input.
  const std::string uids[] = {"",
                              "a",
                              "client-0042",
                              "\xe4\xb8\xad\xe6\x96\x87",
                              std::string(500, 'z'),
                              "0123456789abcdef0123456789abcdef01234567"};
  for (const std::string& uid : uids) {
    platform_.keychainItems.items.clear();  // a fresh installation takes the device identifier
    platform_.fakeDevice.identifier = uid;
    startOnMain([] { NetManager::requestWithName("tryOnce", nullptr); });
    // The requests of this test are left unanswered and pile up, so the newest is at the back.
    std::optional<Value> parameters = requestParameters(platform_.https.sent().back().url, key());
    ASSERT_TRUE(parameters) << uid;
    // A view into parameters, which must stay alive and unchanged while the sign is in use.
    const std::optional<std::string_view> sign = (*parameters)["sign"].asString();
    ASSERT_TRUE(sign) << uid;
    EXPECT_TRUE(std::regex_match(std::string(*sign), std::regex("[0-9a-f]{16}")))
        << uid << " -> " << *sign;
  }
}

// Each reply, and what it comes to for httpsAsyncRequest and for requestWithName's callers.
TEST_F(NetManagerTest, ReplyDecodingAndFailureMessages) {
  const std::string objectBody = encipheredBody(R"({"success":true,"ver":7})", key());
  std::string brokenLines;  // the same Base64 with line breaks and blanks everywhere
  // Breaks follow the characters at 3, 10, 17 and so on, by turns \r\n and blank, line feed, tab.
  // Some fall inside Base64's groups of four, as after the eleventh character, so the decoder has
  // to skip them anywhere.
  for (std::size_t i = 0; i < objectBody.size(); ++i) {
    brokenLines += objectBody[i];
    if (i % 7 == 3) brokenLines += i % 2 ? "\r\n" : " \n\t";
  }
  const Value object(Dictionary{{"success", Value(true)}, {"ver", Value(7)}});
  struct Case {
    const char* name;
    HttpResponse response;
    std::optional<Value> result;
    const char* message;
  };
  // A null message stands for success. A transport error keeps its own text, a bad status or an
  // absent body has another, and all that goes wrong from Base64 to JSON shares "json
  // serialization error", as does a bare number or string. Cutting to 20 Base64 characters leaves
  // 15 bytes, less than one 16-byte cipher block.
  const Case cases[] = {
      {"object", reply(200, objectBody), object, nullptr},
      {"array", reply(200, encipheredBody("[1,\"a\"]", key())), Value(Array{Value(1), Value("a")}),
       nullptr},
      {"line breaks inside the Base64", reply(200, brokenLines), object, nullptr},
      {"empty body", reply(200, ""), std::nullopt, "json serialization error"},
      {"no body", reply(200, std::nullopt), std::nullopt, "response error or data nil"},
      {"status 404", reply(404, objectBody), std::nullopt, "response error or data nil"},
      {"status 500 without body", reply(500, std::nullopt), std::nullopt,
       "response error or data nil"},
      {"transport failure", transportFailure("The request timed out."), std::nullopt,
       "The request timed out."},
      {"another key", reply(200, encipheredBody(R"({"success":true})", "fedcba9876543210")),
       std::nullopt, "json serialization error"},
      {"bare number", reply(200, encipheredBody("7", key())), std::nullopt,
       "json serialization error"},
      {"bare string", reply(200, encipheredBody("\"ok\"", key())), std::nullopt,
       "json serialization error"},
      {"not JSON", reply(200, encipheredBody("{success:true}", key())), std::nullopt,
       "json serialization error"},
      {"plain JSON, not enciphered", reply(200, R"({"success":true})"), std::nullopt,
       "json serialization error"},
      {"cut Base64", reply(200, objectBody.substr(0, objectBody.size() - 1)), std::nullopt,
       "json serialization error"},
      {"cut cipher text",
       reply(200, encipheredBody(R"({"success":true,"ver":7})", key()).substr(0, 20)), std::nullopt,
       "json serialization error"},
  };
  for (const Case& c : cases) {
    Outcome direct;
    startOnMain([&] {
      NetManager::httpsAsyncRequest(std::string(kBase) + "listAds", Dictionary{{"a", Value(1)}},
                                    direct.completion());
    });
    respond(c.response);
    EXPECT_EQ(direct.calls, 1) << c.name;
    EXPECT_EQ(direct.result, c.result) << c.name;
    EXPECT_EQ(direct.message, c.message ? std::optional<std::string>(c.message) : std::nullopt)
        << c.name;

    Outcome named;
    // The same reply again through the named call: results pass unchanged, but each failure
    // message is replaced by "request error".
    startOnMain([&] { NetManager::requestWithName("listAds", named.completion()); });
    respond(c.response);
    EXPECT_EQ(named.calls, 1) << c.name;
    EXPECT_EQ(named.result, c.result) << c.name;
    EXPECT_EQ(named.message, c.message ? std::optional<std::string>("request error") : std::nullopt)
        << c.name;
  }
}

TEST_F(NetManagerTest, CompletionRunsLaterOnTheQueueCurrentAtTheStart) {
  Queue& other = platform_.loop.newSequence();
  Outcome outcome;
  // Started in a task of a queue other than the main one, so a completion sent to the main queue
  // would show in outcome.queue.
  other.post([&] { NetManager::requestWithName("getUpInfo", outcome.completion()); });
  platform_.loop.runUntilIdle();
  ASSERT_EQ(platform_.https.delegateQueues(), std::vector<Queue*>{&other});

  // Calls the client directly, because the fixture's respond would run the loop at once and hide
  // that the completion is still waiting.
  platform_.https.respond(reply(200, encipheredBody("{}", key())));
  EXPECT_EQ(outcome.calls, 0) << "not before the queue runs it";
  platform_.loop.runUntilIdle();
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_EQ(outcome.queue, &other);
  EXPECT_EQ(outcome.result, std::optional<Value>(Value(Dictionary{})));

  // Outside any queue the client is left to pick a queue of its own.
  NetManager::requestWithName("getUpInfo", nullptr);
  EXPECT_EQ(platform_.https.delegateQueues().back(), nullptr);
}

TEST_F(NetManagerTest, UnwritableParametersFailAtOnceAndSendNothing) {
  Outcome outcome;
  // Parameters are written before a request is made, so this failure arrives within the call, with
  // no queue current and no run of the loop.
  NetManager::httpsAsyncRequest(std::string(kBase) + "listAds",
                                Dictionary{{"when", Value(Date{1})}}, outcome.completion());
  EXPECT_EQ(outcome.calls, 1) << "before the call returns";
  EXPECT_EQ(outcome.result, std::nullopt);
  EXPECT_EQ(outcome.message, std::optional<std::string>("json param error"));
  // The same failure with no completion to tell: the call must simply return.
  NetManager::httpsAsyncRequest(std::string(kBase) + "listAds",
                                Dictionary{{"when", Value(Date{1})}}, nullptr);

  // The identity can make the parameters unwritable: text that is not UTF-8, or a protocol
  // version override that JSON cannot hold.
  struct Case {
    const char* name;
    std::function<void(testing::TestPlatform&)> arrange;
  };
  const Case cases[] = {
      {"uid not UTF-8", [](auto& p) { p.fakeDevice.identifier = "id\xff"; }},
      {"model not UTF-8", [](auto& p) { p.fakeDevice.machine = "Phone\xc3"; }},
      {"language not UTF-8 (the device's, which no store write refuses)",
       [](auto& p) { p.standard.fallbacks["AppleLanguages"] = Value(Array{Value("e\x80")}); }},
      {"infinite ReqVersion",
       [](auto& p) {
         p.standard.setObject(Value(std::numeric_limits<double>::infinity()), "ReqVersion");
       }},
  };
  for (const Case& c : cases) {
    // A platform for each case keeps one bad value from reaching the next. The loop is not run
    // here either, so the failure must be there when requestWithName returns.
    testing::TestPlatform fresh;
    ScopedPlatform installed(fresh);
    c.arrange(fresh);
    Outcome named;
    NetManager::requestWithName("listAds", named.completion());
    EXPECT_EQ(named.calls, 1) << c.name;
    EXPECT_EQ(named.message, std::optional<std::string>("request error")) << c.name;
    EXPECT_TRUE(fresh.https.sent().empty()) << c.name;
  }
  // Covers the two direct calls at the top, which were made against the fixture's platform and not
  // a fresh one.
  EXPECT_TRUE(platform_.https.sent().empty());
}

TEST_F(NetManagerTest, OverlappingRequestsCompleteInTheOrderOfTheirReplies) {
  Outcome first, second;
  startOnMain([&] {
    NetManager::requestWithName("listAds", first.completion());
    NetManager::requestWithName("listAafari", second.completion());
  });
  ASSERT_EQ(platform_.https.pendingCount(), 2u);
  // Goes to listAds, the older request. Its failure must leave the second request open, and the
  // second reply must not alter the first outcome.
  respond(reply(404, std::nullopt));
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(second.calls, 0);
  respond(reply(200, encipheredBody("[]", key())));
  EXPECT_EQ(second.result, std::optional<Value>(Value(Array{})));
  EXPECT_EQ(first.message, std::optional<std::string>("request error"));
}

// Its verdict is set beforehand, so the table below can choose what evaluate returns without any
// certificates.
class FixedTrust : public ServerTrust {
 public:
  explicit FixedTrust(bool valid) : valid_(valid) {}
  bool evaluate() const override { return valid_; }

 private:
  bool valid_;
};

TEST_F(NetManagerTest, ChallengeAnsweredByTheStandardEvaluationUnderTheBaseAddressOnly) {
  const FixedTrust valid(true), invalid(false);
  using Method = AuthenticationChallenge::Method;
  struct Case {
    const char* name;
    std::string path;
    Method method;
    const ServerTrust* trust;
    ChallengeDisposition disposition;
  };
  // Under the base address a valid trust is accepted, while an invalid or a null one cancels the
  // challenge. Outside it even an invalid trust is left to default handling, as is another kind of
  // challenge. The challenge's own host is the same in each row, so it is the delegate's path that
  // makes the difference.
  const Case cases[] = {
      {"trusted server", std::string(kBase) + "listAds", Method::ServerTrust, &valid,
       ChallengeDisposition::UseCredential},
      {"untrusted server", std::string(kBase) + "listAds", Method::ServerTrust, &invalid,
       ChallengeDisposition::CancelChallenge},
      {"no trust given", std::string(kBase) + "listAds", Method::ServerTrust, nullptr,
       ChallengeDisposition::CancelChallenge},
      {"other kind of challenge", std::string(kBase) + "listAds", Method::Other, nullptr,
       ChallengeDisposition::PerformDefaultHandling},
      {"another host", "https://other.example.test/adc/listAds", Method::ServerTrust, &invalid,
       ChallengeDisposition::PerformDefaultHandling},
      {"outside /adc/", "https://api.example.test/ad/privacy.html", Method::ServerTrust, &invalid,
       ChallengeDisposition::PerformDefaultHandling},
  };
  const std::string startHost = platform_.appConfig.serverHost;
  for (const Case& c : cases) {
    // Undoes the change of the round before. Otherwise the next NetManager would be made under the
    // moved host, its address would lie outside the base, and a row that expects a cancel would
    // get default handling.
    platform_.appConfig.serverHost = startHost;
    NetManager delegate(c.path);
    // The challenge comes on an I/O thread, which must not read the configuration (the main
    // thread may be changing or tearing it down): the server the request started for counts.
    platform_.appConfig.serverHost = "moved.example.test";
    AuthenticationChallenge challenge;
    challenge.method = c.method;
    challenge.host = "api.example.test";
    challenge.serverTrust = c.trust;
    // Collected in a list so that an answer given twice or not at all fails the comparison. No
    // loop is run, so the answer must come within the call.
    std::vector<ChallengeDisposition> answers;
    delegate.didReceiveChallenge(challenge, [&](ChallengeDisposition d) { answers.push_back(d); });
    EXPECT_EQ(answers, std::vector<ChallengeDisposition>{c.disposition}) << c.name;
  }
}

TEST_F(NetManagerTest, ServiceCallsNameTheirServiceAndReportAsTheirCallersNeed) {
  using Call = std::function<void(std::vector<Value>&, Outcome&)>;
  struct Case {
    const char* service;
    Call call;
    // False for the calls whose callback takes just a value: it has no place for an error, so on
    // failure it must not be called at all.
    bool reportsFailure;
  };
  // Each row fills either replies or outcome, and the checks below choose between them by
  // reportsFailure.
  const Case cases[] = {
      {"listAds",
       [](auto& replies, auto&) {
         NetManager::requestAdsDatas([&](const Value& r) { replies.push_back(r); });
       },
       false},
      {"listAafari",
       [](auto& replies, auto&) {
         NetManager::requestSafariDatas([&](const Value& r) { replies.push_back(r); });
       },
       false},
      {"tryOnce",
       [](auto& replies, auto&) {
         NetManager::requestTryDatas([&](const Value& r) { replies.push_back(r); });
       },
       false},
      {"getUpInfo",
       [](auto&, auto& outcome) { NetManager::requestUpInfoDatas(outcome.completion()); }, true},
  };
  const Value answer(Dictionary{{"success", Value(true)}});
  for (const Case& c : cases) {
    std::vector<Value> replies;
    Outcome outcome;
    startOnMain([&] { c.call(replies, outcome); });
    EXPECT_EQ(platform_.https.delegates().size(), platform_.https.sent().size());
    const std::string url = platform_.https.sent().back().url;
    EXPECT_TRUE(url.starts_with(std::string(kBase) + c.service + "?key=")) << url;
    respond(reply(200, encipheredBody(R"({"success":true})", key())));
    if (c.reportsFailure) {
      EXPECT_EQ(outcome.result, std::optional<Value>(answer)) << c.service;
      EXPECT_EQ(outcome.message, std::nullopt) << c.service;
    } else {
      EXPECT_EQ(replies, std::vector<Value>{answer}) << c.service;
    }

    // Both are emptied before the second round, so what is found after the 404 comes from that
    // round alone.
    replies.clear();
    outcome = Outcome();
    startOnMain([&] { c.call(replies, outcome); });
    respond(reply(404, std::nullopt));
    EXPECT_TRUE(replies.empty()) << c.service;
    EXPECT_EQ(outcome.calls, c.reportsFailure ? 1 : 0) << c.service;
    if (c.reportsFailure) {
      EXPECT_EQ(outcome.result, std::nullopt) << c.service;
      EXPECT_EQ(outcome.message, std::optional<std::string>("request error")) << c.service;
    }
  }
  // A call without a completion still goes out and its reply is dropped quietly.
  startOnMain([] {
    // The 200 below answers this call and the 404 the next one, so a null callback meets a success
    // and a null completion meets a failure.
    NetManager::requestAdsDatas(nullptr);
    NetManager::requestUpInfoDatas(nullptr);
  });
  respond(reply(200, encipheredBody("{}", key())));
  respond(reply(404, std::nullopt));
  EXPECT_EQ(platform_.https.pendingCount(), 0u);
}

}  // namespace
}  // namespace vantrel
