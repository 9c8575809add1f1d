// The request layer and the service calls of the application, with the libcurl client, against
// the reference server over real TLS on loopback.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "e2e_support.h"
#include "net/ads_data.h"
#include "net/net_manager.h"
#include "net/sar_data.h"
#include "net/upt_data.h"
#include "platform/host/curl_https_client.h"
#include "platform/json.h"
#include "platform/platform_wrapper.h"
#include "store/data_manager.h"

namespace vantrel::testing {
namespace {

// The libcurl client, counting the responses it has handed to the request layer.
class CountingClient : public HttpsClient {
 public:
  explicit CountingClient(std::optional<std::filesystem::path> extraCaFile)
      : client_(std::move(extraCaFile)) {}
  // The wrapped completion holds this, so the client must outlive the requests it has sent.
  void send(HttpRequest request, std::shared_ptr<SessionDelegate> delegate, Queue* delegateQueue,
            std::function<void(HttpResponse)> completion) override {
    client_.send(std::move(request), std::move(delegate), delegateQueue,
                 [this, completion = std::move(completion)](HttpResponse response) {
                   completion(std::move(response));
                   // Counted after the completion has returned, so a test that sees the new count
                   // knows the request layer has already dealt with that response.
                   ++delivered;
                 });
  }
  // Changed by completions, which run on the test's main queue.
  int delivered = 0;

 private:
  CurlHttpsClient client_;
};

// The test platform with the real HTTPS client in place of the fake.
class RealHttpsPlatform : public PlatformWrapper {
 public:
  RealHttpsPlatform(Platform& base, std::optional<std::filesystem::path> extraCaFile)
      : PlatformWrapper(base), client(std::move(extraCaFile)) {}
  HttpsClient& httpsClient() override { return client; }

  // Public so that tests can read its count of delivered responses.
  CountingClient client;
};

// The called flag is separate from the two optionals, so waiting for a completion does not depend
// on which of them it fills.
struct Outcome {
  bool called = false;
  std::optional<Value> result;
  std::optional<std::string> message;
};

// A file that is missing or does not parse gives an empty Value, so the comparison in the test
// fails instead of throwing.
Value replyFile(const DevserverProcess& server, const std::string& service) {
  std::ifstream in(server.replies() / (service + ".json"), std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return readJson(content.str()).value_or(Value());
}

// One application against one server: the client trusts the server's CA unless told not to.
class ServiceCallsTest : public ::testing::Test {
 protected:
  // Can be called again for another server within one test, as the loops over cases do; each call
  // makes a new client whose count starts at 0.
  void connect(const DevserverProcess& server, bool trustServerCa = true) {
    base_.appConfig.serverHost = server.host();
    base_.appConfig.payloadKey = kDevserverPayloadKey;
    base_.appConfig.signatureSalt = kDevserverSignatureSalt;
    // The earlier installation goes first because it was made on the platform object that the next
    // statement destroys.
    installed_.reset();
    platform_ = std::make_unique<RealHttpsPlatform>(
        base_, trustServerCa ? std::optional(server.caFile()) : std::nullopt);
    installed_ = std::make_unique<ScopedPlatform>(*platform_);
  }

  // Starts a request on the main queue and runs the loop until its completion has run.
  Outcome run(const std::function<void(RequestCompletion)>& start) {
    // The tasks below capture this local by reference, which works because the loop runs them
    // before the function returns.
    Outcome outcome;
    base_.mainQueue().post([&] {
      start([&outcome](std::optional<Value> result, std::optional<std::string> message) {
        outcome.called = true;
        outcome.result = std::move(result);
        outcome.message = std::move(message);
      });
    });
    EXPECT_TRUE(base_.loop.runUntil([&] { return outcome.called; })) << "no completion";
    return outcome;
  }

  Outcome requestWithName(const std::string& service) {
    return run([&](RequestCompletion done) { NetManager::requestWithName(service, done); });
  }
  // Calls the layer whose message names the kind of failure. For the same fault requestWithName
  // reports just "request error", so the tests use both to tell the layers apart.
  Outcome httpsAsyncRequest(const std::string& service) {
    return run([&](RequestCompletion done) {
      NetManager::httpsAsyncRequest(NetManager::baseAddress() + service,
                                    NetManager::standardParameters(), done);
    });
  }

  // Members are destroyed in reverse order: the installation ends first, then the wrapper it
  // refers to, then the base platform that the wrapper forwards to.
  TestPlatform base_;
  std::unique_ptr<RealHttpsPlatform> platform_;
  std::unique_ptr<ScopedPlatform> installed_;
};

// One server and one client serve all four names, and the log must hold exactly four entries, so a
// repeated request would fail the test as well.
TEST_F(ServiceCallsTest, EachServiceDecodesToItsReplyFile) {
  DevserverProcess server;
  ASSERT_TRUE(server.running()) << server.error();
  connect(server);
  for (const char* service : {"listAds", "listAafari", "tryOnce", "getUpInfo"}) {
    Outcome outcome = requestWithName(service);
    // The replies arrive as Base64 lines joined by CR LF, which decoding skips.
    ASSERT_TRUE(outcome.result) << service << ": " << outcome.message.value_or("");
    EXPECT_FALSE(outcome.message) << service;
    EXPECT_EQ(*outcome.result, replyFile(server, service)) << service;
  }
  std::vector<Value> log = server.loggedRequests();
  ASSERT_EQ(log.size(), 4u);
  // The requests ran one after another, so entry 0 belongs to listAds. The expected uid comes from
  // DataManager, since the application and not the test helper built this envelope.
  const Value& envelope = log[0]["envelope"];
  EXPECT_EQ(envelope["app_name"], Value("Vantrel Pro"));
  EXPECT_EQ(envelope["uid"], Value(DataManager::uid()));
  EXPECT_EQ(envelope["ver"], Value(3));
}

TEST_F(ServiceCallsTest, ServiceCallsHandTheirRepliesToTheRecords) {
  DevserverProcess server;
  ASSERT_TRUE(server.running()) << server.error();
  connect(server);

  // The list calls hand over a bare reply without a message, so a small lambda adapts them to the
  // completion that run() waits for. A failed call would never reach it and would show up as "no
  // completion".
  Outcome ads = run([](RequestCompletion done) {
    NetManager::requestAdsDatas([done](const Value& reply) { done(reply, std::nullopt); });
  });
  ASSERT_TRUE(ads.result);
  AdsData adsData(*ads.result);
  EXPECT_TRUE(adsData.status());
  EXPECT_EQ(adsData.list(), replyFile(server, "listAds")["list"]);
  EXPECT_EQ(adsData.version(), 12);

  Outcome lists = run([](RequestCompletion done) {
    NetManager::requestSafariDatas([done](const Value& reply) { done(reply, std::nullopt); });
  });
  ASSERT_TRUE(lists.result);
  SarData sarData(*lists.result);
  const Value file = replyFile(server, "listAafari");
  EXPECT_EQ(sarData.privacys(), file["privacy"]);
  EXPECT_EQ(sarData.sexWebs(), file["sexWeb"]);

  // The reply is replaced while the server runs, so the version 4 and the flags checked below are
  // the ones written here.
  server.writeReply(
      "getUpInfo",
      R"({"success":true,"ver":4,"info":{"isOpen":true,"content":["a"],"hasForce":true}})");
  // This call takes a full completion, result and message, so it needs no adapter.
  Outcome update = run([](RequestCompletion done) { NetManager::requestUpInfoDatas(done); });
  ASSERT_TRUE(update.result) << update.message.value_or("");
  UptData uptData(*update.result);
  EXPECT_EQ(uptData.version(), 4);
  EXPECT_EQ(uptData.info()["isOpen"], Value(true));
  EXPECT_EQ(uptData.info()["hasForce"], Value(true));
}

// Sends the same faulty reply through three entry points. A 404, for example, is "response error
// or data nil" from httpsAsyncRequest but "request error" from both requestWithName and
// requestUpInfoDatas.
TEST_F(ServiceCallsTest, MalformedRepliesReachEachLayerWithItsMessage) {
  struct Case {
    const char* fault;
    const char* message;
  };
  // The last two texts are valid JSON, a number and a string, but not dictionaries; they are
  // expected to give the same message as a body that cannot be read at all.
  const Case cases[] = {
      {"empty-body", "json serialization error"},
      {"status:404", "response error or data nil"},
      {"status:500", "response error or data nil"},
      {"wrong-key", "json serialization error"},
      {"plain:42", "json serialization error"},
      {"plain:\"just text\"", "json serialization error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // The fault is an option given at construction, so each case needs a server of its own.
    DevserverProcess server(withFault(c.fault));
    ASSERT_TRUE(server.running()) << server.error();
    connect(server);

    Outcome detailed = httpsAsyncRequest("getUpInfo");
    EXPECT_FALSE(detailed.result);
    EXPECT_EQ(detailed.message, c.message);

    Outcome named = requestWithName("getUpInfo");
    EXPECT_FALSE(named.result);
    EXPECT_EQ(named.message, "request error");

    Outcome update = run([](RequestCompletion done) { NetManager::requestUpInfoDatas(done); });
    EXPECT_EQ(update.message, "request error");

    // A failed list call reports nothing at all, also once its response has been handled.
    bool listCalled = false;
    // With no callback to wait for on failure, the test waits for the client's count to rise by
    // one. The count is read before the call is posted, because the three requests above have
    // already raised it.
    const int delivered = platform_->client.delivered;
    base_.mainQueue().post(
        [&] { NetManager::requestAdsDatas([&](const Value&) { listCalled = true; }); });
    ASSERT_TRUE(base_.loop.runUntil([&] { return platform_->client.delivered == delivered + 1; }));
    EXPECT_FALSE(listCalled);

    // The server accepted each envelope: the failure is in the reply alone.
    for (const Value& entry : server.loggedRequests())
      EXPECT_TRUE(entry["envelope"].isDictionary());
  }
}

// Both failures must happen before anything is sent: the envelope is part of the address, so an
// entry in the server's log would mean that it had left the client.
TEST_F(ServiceCallsTest, UnverifiedServersFailInTheTransport) {
  struct Case {
    const char* name;
    std::string certificateHost;
    bool trustServerCa;
  };
  // Each case breaks one condition alone: the first withholds the server's CA from the client, the
  // second trusts the CA but has the certificate name another host.
  const Case cases[] = {
      {"CA not trusted", "", false},
      {"certificate for another name", "other.example", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DevserverProcess server(withCertificateFor(c.certificateHost));
    ASSERT_TRUE(server.running()) << server.error();
    connect(server, c.trustServerCa);

    // The request layer cancels the challenge of a trust that does not evaluate.
    EXPECT_EQ(httpsAsyncRequest("getUpInfo").message, "cancelled");
    EXPECT_EQ(requestWithName("getUpInfo").message, "request error");
    EXPECT_TRUE(server.loggedRequests().empty()) << "the envelope reached an unverified server";
  }
}

TEST_F(ServiceCallsTest, ServerRejectsAWrongSignature) {
  DevserverProcess server;
  ASSERT_TRUE(server.running()) << server.error();
  connect(server);
  // Has to follow connect(), which writes the matching salt into the same configuration.
  base_.appConfig.signatureSalt = "OtherSalt";

  EXPECT_EQ(httpsAsyncRequest("getUpInfo").message, "response error or data nil");
  std::vector<Value> log = server.loggedRequests();
  // Unlike a transport failure, this request does arrive: the server logs it and answers 403,
  // which the client reports with the same message as a 404 or 500.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["status"], Value(403));
}

}  // namespace
}  // namespace vantrel::testing
