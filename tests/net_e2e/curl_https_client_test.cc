// The libcurl client against the reference server over real TLS on loopback.
#include "platform/host/curl_https_client.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stop_token>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "platform/manual_loop.h"
#include "platform/queue.h"

namespace vantrel::testing {
namespace {

// The single text for every failed trust check in these tests, whether the chain, the host name or
// the CA file is at fault.
constexpr const char* kSecureConnectionFailed =
    "An SSL error has occurred and a secure connection to the server cannot be made.";

// Opens the file in binary mode so that line ends stay as they are, since the result is compared
// byte for byte with deciphered replies and also used to join PEM files.
std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

TEST(CurlHttpsClientTest, CompletedExchangeDeliversStatusAndBodyAsReceived) {
  DevserverProcess server;
  ASSERT_TRUE(server.running()) << server.error();
  CurlHttpsClient client(server.caFile());

  HttpResponse response = sendAndWait(client, post(serviceUrl(server, "listAds")));

  // The optional is dereferenced only when the assertion fails, which is exactly when it holds a
  // text.
  ASSERT_FALSE(response.transportError) << *response.transportError;
  EXPECT_EQ(response.statusCode, 200);
  ASSERT_TRUE(response.body);
  // The reply travels as Base64 lines of 64 characters separated by CR LF.
  EXPECT_EQ(response.body->find("\r\n"), 64u);
  // The deciphered text has to equal the server's reply file exactly, so a byte lost or changed on
  // the way would show.
  EXPECT_EQ(decipherBody(*response.body), readText(server.replies() / "listAds.json"));
}

// A transport error means that no complete exchange took place. A 404, a 500 or an empty 200 did
// complete, so the status and the body are handed on and judging them is left to the caller.
TEST(CurlHttpsClientTest, HttpErrorsAndEmptyBodiesAreExchangesNotTransportFailures) {
  struct Case {
    const char* fault;
    long status;
    bool emptyBody;
  };
  const Case cases[] = {
      {"status:404", 404, false}, {"status:500", 500, false}, {"empty-body", 200, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    DevserverProcess server(withFault(c.fault));
    ASSERT_TRUE(server.running()) << server.error();
    CurlHttpsClient client(server.caFile());

    HttpResponse response = sendAndWait(client, post(serviceUrl(server, "tryOnce")));

    EXPECT_FALSE(response.transportError);
    EXPECT_EQ(response.statusCode, c.status);
    ASSERT_TRUE(response.body) << "a completed exchange has a body, possibly empty";
    // Together with the check above this keeps "no body" apart from "a body of length zero": the
    // optional holds an empty string for the empty-body case.
    EXPECT_EQ(response.body->empty(), c.emptyBody);
  }
}

// Covers both halves of the trust check: the chain must lead to a trusted CA, and the certificate
// must name the host in the address. The delegate leaves the decision to default handling, so the
// outcome is the client's own.
TEST(CurlHttpsClientTest, ServerTrustIsVerifiedForChainAndName) {
  struct Case {
    const char* name;
    bool trustCa;
    std::string certificateHost;
    std::string address;  // host part; PORT is put in
    bool succeeds;
  };
  const Case cases[] = {
      {"CA trusted, IP address in the certificate", true, "", "127.0.0.1", true},
      {"CA trusted, name in the certificate", true, "", "localhost", true},
      {"CA not trusted", false, "", "127.0.0.1", false},
      {"certificate for another name", true, "other.example", "127.0.0.1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DevserverProcess server(withCertificateFor(c.certificateHost));
    ASSERT_TRUE(server.running()) << server.error();
    CurlHttpsClient client(c.trustCa ? std::optional(server.caFile()) : std::nullopt);
    auto delegate =
        std::make_shared<RecordingDelegate>(ChallengeDisposition::PerformDefaultHandling);
    std::string url = serviceUrl(server, "tryOnce");
    url.replace(url.find("127.0.0.1"), 9, c.address);

    HttpResponse response = sendAndWait(client, post(url), delegate);

    if (c.succeeds) {
      EXPECT_FALSE(response.transportError) << *response.transportError;
      EXPECT_EQ(response.statusCode, 200);
    } else {
      EXPECT_EQ(response.transportError, kSecureConnectionFailed);
      EXPECT_FALSE(response.body);
      // The log is empty because the handshake ends before the request is written, so a server
      // that fails the check never learns the address or the parameters.
      EXPECT_TRUE(server.loggedRequests().empty()) << "nothing may reach the server";
    }
    std::vector<RecordingDelegate::Seen> seen = delegate->seen();
    // The delegate is asked once even when the trust check fails; the assertion also guards the
    // seen[0] accesses below.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, AuthenticationChallenge::Method::ServerTrust);
    EXPECT_EQ(seen[0].host, c.address);
    // The delegate is told how the evaluation went, and that has to agree with the outcome of the
    // request.
    EXPECT_EQ(seen[0].trustEvaluated, c.succeeds);
  }
}

// The system's CAs are read only when a chain needs them; what is trusted stays what a store
// holding them all from the start trusts. Every reference server's CA has the same name, so the
// other server's CA is the case of an extra CA that shares its name with a system CA.
TEST(CurlHttpsClientTest, TheSystemCasAreTrustedWhereverTheChainNeedsThem) {
  DevserverProcess server;
  DevserverProcess other;
  ASSERT_TRUE(server.running()) << server.error();
  ASSERT_TRUE(other.running()) << other.error();
  TempDir folder;
  // This file is never created, so it stands for a system without a bundle; noFolder below, in
  // contrast, exists but holds nothing.
  const std::filesystem::path missing = folder.path() / "missing.pem";
  const std::filesystem::path both = folder.path() / "both.pem";
  // The other server's CA comes first, so a lookup that stopped at the first certificate with a
  // matching name would pick the wrong one. The temporary stream closes at the end of the
  // statement, so the file is complete before a client reads it.
  std::ofstream(both) << readText(other.caFile()) << readText(server.caFile());
  // A folder named by subject hashes, as the system keeps one.
  const std::filesystem::path hashed = folder.path() / "hashed";
  const std::filesystem::path noFolder = folder.path() / "empty";
  std::filesystem::create_directories(hashed);
  std::filesystem::create_directories(noFolder);
  {
    FILE* pem = std::fopen(server.caFile().c_str(), "r");
    ASSERT_NE(pem, nullptr);
    X509* ca = PEM_read_X509(pem, nullptr, nullptr, nullptr);
    // Closed before the next assertion, which would otherwise leave the file open when it returns
    // from the test.
    std::fclose(pem);
    ASSERT_NE(ca, nullptr);
    char name[16];
    // OpenSSL looks up a CA in such a folder by the hash of its subject name, as eight hexadecimal
    // digits, followed by a counter that starts at 0. That makes 10 characters and the terminator,
    // which fit the 16 bytes.
    std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(ca));
    X509_free(ca);
    std::filesystem::copy_file(server.caFile(), hashed / name);
  }
  struct Case {
    const char* name;
    std::filesystem::path bundle;
    std::filesystem::path systemFolder;
    std::optional<std::filesystem::path> extra;
    bool trusted;
  };
  // The rows vary where the right CA lies and where one with the same name but another key gets in
  // its way. The request may succeed only if the right one is in the bundle, the folder or the
  // extra file; a matching name alone must not be enough.
  const Case cases[] = {
      {"the CA in the system bundle", server.caFile(), noFolder, std::nullopt, true},
      {"the CA in the system folder", missing, hashed, std::nullopt, true},
      {"the CA second of two of that name in the bundle", both, noFolder, std::nullopt, true},
      {"only another CA of that name in the bundle", other.caFile(), noFolder, std::nullopt, false},
      {"the CA in the bundle, another of that name in the extra file", server.caFile(), noFolder,
       other.caFile(), true},
      {"another CA of that name in both", other.caFile(), noFolder, other.caFile(), false},
      {"the CA in the extra file, no system bundle", missing, noFolder, server.caFile(), true},
      {"the CA nowhere", missing, noFolder, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The client is created outside the attempt loop so that the second request meets whatever the
    // first one has already loaded.
    CurlHttpsClient client(c.extra, {}, SystemCaLocations{c.bundle, c.systemFolder});
    // The first request finds the bundle unread, the second finds it read when the first needed
    // it: both get the same answer.
    for (int attempt = 0; attempt < 2; ++attempt) {
      SCOPED_TRACE(attempt == 0 ? "first request" : "second request");
      auto delegate =
          std::make_shared<RecordingDelegate>(ChallengeDisposition::PerformDefaultHandling);
      HttpResponse response = sendAndWait(client, post(serviceUrl(server, "tryOnce")), delegate);
      if (c.trusted) {
        EXPECT_FALSE(response.transportError) << *response.transportError;
        EXPECT_EQ(response.statusCode, 200);
      } else {
        EXPECT_EQ(response.transportError, kSecureConnectionFailed);
      }
      std::vector<RecordingDelegate::Seen> seen = delegate->seen();
      ASSERT_EQ(seen.size(), 1u);
      // Checked on both attempts, so the delegate has to hear the same evaluation whether or not
      // the CAs were loaded before.
      EXPECT_EQ(seen[0].trustEvaluated, c.trusted);
    }
  }
  // The other server only lends its CA file, so a request in its log would mean that a client went
  // to the wrong address.
  EXPECT_TRUE(other.loggedRequests().empty());
}

// A delegate can turn down a valid trust but cannot rescue an invalid one. Cancelling and giving
// no answer end the same way, with "cancelled", while an untrusted chain fails as a secure
// connection error even if the delegate answers with UseCredential.
TEST(CurlHttpsClientTest, DelegateDispositionDecidesWithinTheStandardEvaluation) {
  struct Case {
    const char* name;
    std::optional<ChallengeDisposition> answer;
    bool trustCa;
    std::optional<std::string> transportError;
  };
  const Case cases[] = {
      {"use credential for a valid trust", ChallengeDisposition::UseCredential, true, std::nullopt},
      {"default handling for a valid trust", ChallengeDisposition::PerformDefaultHandling, true,
       std::nullopt},
      {"cancel a valid trust", ChallengeDisposition::CancelChallenge, true, "cancelled"},
      {"no answer", std::nullopt, true, "cancelled"},
      // No delegate answer makes an unverified chain acceptable.
      {"use credential for an untrusted chain", ChallengeDisposition::UseCredential, false,
       kSecureConnectionFailed},
  };
  DevserverProcess server;
  ASSERT_TRUE(server.running()) << server.error();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without the CA file the client does not know the server's CA, which makes the chain
    // untrusted.
    CurlHttpsClient client(c.trustCa ? std::optional(server.caFile()) : std::nullopt);
    auto delegate = std::make_shared<RecordingDelegate>(c.answer);

    HttpResponse response = sendAndWait(client, post(serviceUrl(server, "tryOnce")), delegate);

    EXPECT_EQ(response.transportError, c.transportError);
    // A body is present exactly when no transport error is expected, so a refused request must not
    // hand over part of a reply.
    EXPECT_EQ(response.body.has_value(), !c.transportError);
    EXPECT_EQ(delegate->seen().size(), 1u);
  }
}

TEST(CurlHttpsClientTest, EachRequestIsAskedAboutTrustOnAConnectionOfItsOwn) {
  DevserverProcess server;
  ASSERT_TRUE(server.running()) << server.error();
  // Both requests go through this one client to the same server, because only then could a
  // connection or session be reused at all.
  CurlHttpsClient client(server.caFile());
  auto accepting = std::make_shared<RecordingDelegate>(ChallengeDisposition::UseCredential);
  auto cancelling = std::make_shared<RecordingDelegate>(ChallengeDisposition::CancelChallenge);

  EXPECT_FALSE(sendAndWait(client, post(serviceUrl(server, "tryOnce")), accepting).transportError);
  // A reused connection or resumed TLS session would skip the second delegate.
  EXPECT_EQ(sendAndWait(client, post(serviceUrl(server, "tryOnce")), cancelling).transportError,
            "cancelled");
  // Shows that the second delegate really was asked, so the "cancelled" above is its own answer.
  EXPECT_EQ(cancelling->seen().size(), 1u);
}

TEST(CurlHttpsClientTest, TransportFailuresHaveReadableDescriptions) {
  // The server holds its answer back far longer than the half second that the time-out case
  // allows, so that case does not depend on the speed of the machine.
  DevserverProcess slow(withFault("delay:30"));
  ASSERT_TRUE(slow.running()) << slow.error();
  struct Case {
    const char* name;
    std::string url;
    // Set for each case: the time-out case needs a short one, while 15 seconds leave the others
    // room to fail for their own reason.
    double timeout;
    std::string error;
  };
  // The four failures come from different stages. The last two are refused for the address itself,
  // the first fails at connecting, and the second connects but gets no answer in time.
  const Case cases[] = {
      {"nothing listens", "https://127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/adc/x",
       15, "Could not connect to the server."},
      {"the server answers too late", serviceUrl(slow, "tryOnce"), 0.5, "The request timed out."},
      // The client never sends a request in clear text.
      {"plain http", "http://127.0.0.1:" + std::to_string(slow.httpPort()) + "/ad/privacy_en.html",
       15, "unsupported URL"},
      {"not an address", "no address", 15, "unsupported URL"},
  };
  CurlHttpsClient client(slow.caFile());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest request = post(c.url);
    request.timeoutSeconds = c.timeout;

    HttpResponse response = sendAndWait(client, request);

    EXPECT_EQ(response.transportError, c.error);
    EXPECT_FALSE(response.body);
  }
  // The log need not be empty, since the timed-out request may have reached the server. Only an
  // entry with a page would show that the clear-text address was fetched.
  for (const Value& entry : slow.loggedRequests())
    EXPECT_TRUE(entry["page"].isNull()) << "the plain-http page was fetched";

  // A CA file that does not exist makes the request fail as an untrusted connection. The client
  // can still be created, so the error turns up only when something is sent.
  CurlHttpsClient missingCa(slow.caFile().parent_path() / "missing.pem");
  EXPECT_EQ(sendAndWait(missingCa, post(serviceUrl(slow, "tryOnce"))).transportError,
            kSecureConnectionFailed);
}

TEST(CurlHttpsClientTest, AReplyBeyondTheSizeLimitFailsTheRequest) {
  DevserverProcess server;
  ASSERT_TRUE(server.running()) << server.error();
  // The reply is first fetched with the default limits to learn its real size, so the limits below
  // follow the reply file when it changes.
  CurlHttpsClient unlimited(server.caFile());
  HttpResponse whole = sendAndWait(unlimited, post(serviceUrl(server, "listAds")));
  ASSERT_TRUE(whole.body);
  const std::size_t size = whole.body->size();
  struct Case {
    const char* name;
    std::size_t limit;
    bool received;
  };
  // The limit is inclusive: a reply of exactly that many bytes passes, and with a limit one byte
  // lower the same reply fails.
  const Case cases[] = {
      {"a reply as long as the limit", size, true},
      {"a reply one byte longer than the limit", size - 1, false},
      {"a reply far longer than the limit", 16, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the size limit is named, so the other transfer limits keep their defaults.
    CurlHttpsClient client(server.caFile(), TransferLimits{.maxReplyBytes = c.limit});

    HttpResponse response = sendAndWait(client, post(serviceUrl(server, "listAds")));

    if (c.received) {
      EXPECT_FALSE(response.transportError) << *response.transportError;
      EXPECT_EQ(response.body, whole.body);
    } else {
      // The message quotes the configured limit and not the size of the reply.
      EXPECT_EQ(response.transportError, "The server's reply is larger than the limit of " +
                                             std::to_string(c.limit) + " bytes.");
      // What had arrived before the limit was passed is dropped, so a caller never sees a cut-off
      // reply.
      EXPECT_FALSE(response.body);
    }
  }
}

// Two clocks run for a request: timeoutSeconds bounds the silence between bytes, and
// overallSeconds bounds the whole transfer. In the last case bytes keep coming well within the 15
// idle seconds, so only the cap of 1 second can end it.
TEST(CurlHttpsClientTest, TheTimeOutIsIdleTimeWithinAnOverallCap) {
  struct Case {
    const char* name;
    const char* fault;
    double idleSeconds;
    double overallSeconds;
    bool received;
  };
  const Case cases[] = {
      // A byte every tenth of a second for eight seconds never leaves the request idle for six,
      // however slowly a loaded machine runs the handshake; a limit of the whole transfer to six
      // seconds would cut it.
      {"slow but steady within the idle time-out", "trickle:8", 6, 300, true},
      {"silent for longer than the idle time-out", "delay:30", 0.5, 300, false},
      {"steady for longer than the overall cap", "trickle:60", 15, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DevserverProcess server(withFault(c.fault));
    ASSERT_TRUE(server.running()) << server.error();
    CurlHttpsClient client(server.caFile(), TransferLimits{.overallSeconds = c.overallSeconds});
    HttpRequest request = post(serviceUrl(server, "listAds"));
    // The idle time belongs to the request, while the overall cap above belongs to the client and
    // holds for all its requests.
    request.timeoutSeconds = c.idleSeconds;

    HttpResponse response = sendAndWait(client, request);

    if (c.received) {
      EXPECT_FALSE(response.transportError) << *response.transportError;
      ASSERT_TRUE(response.body);
      EXPECT_EQ(decipherBody(*response.body), readText(server.replies() / "listAds.json"));
    } else {
      // Both clocks report the same text, so a caller cannot tell from it which of them ran out.
      EXPECT_EQ(response.transportError, "The request timed out.");
      EXPECT_FALSE(response.body);
    }
  }
}

// Each hop has to be https and has to pass the trust check for its own host, with the delegate
// asked again. The test follows this from three sides: the client's result, the log of the target
// and the hosts that the delegate was asked about.
TEST(CurlHttpsClientTest, RedirectsAreFollowedOnlyToVerifiedHttps) {
  TempDir sharedState;  // the redirecting server and the target share one CA
  DevserverOptions targetOptions;
  // Servers started on the same state folder use the same CA, so a client that trusts the
  // redirecting server also trusts the target.
  targetOptions.state = sharedState.path();
  DevserverProcess target(targetOptions);
  ASSERT_TRUE(target.running()) << target.error();
  DevserverProcess untrusted;  // a CA of its own, which the client does not trust
  ASSERT_TRUE(untrusted.running()) << untrusted.error();
  const std::string targetUrl = serviceUrl(target, "listAds");
  // The same server under its other name: the certificate covers localhost too, so this redirect
  // succeeds, but the check has to be made for the new name.
  std::string otherName = targetUrl;
  otherName.replace(otherName.find("127.0.0.1"), 9, "localhost");
  // The address from "/adc/" on, without scheme, host and port. As a redirect target it leads back
  // to the redirecting server itself.
  const std::string ownPath = targetUrl.substr(targetUrl.find("/adc/"));

  struct Case {
    const char* name;
    std::string fault;
    std::optional<std::string> transportError;
    long status;
    const char* methodAtTarget;  // nullptr: the target sees no request
    std::vector<std::string> challengedHosts;
  };
  // One entry for the redirecting server and one for the server it points to. The host is the
  // same, yet the second connection needs a check of its own.
  const std::vector<std::string> both = {"127.0.0.1", "127.0.0.1"};
  // With 307 and 308 the method has to survive, while after 301, 302 and 303 the request goes on
  // as a GET. A refused redirect leaves the status at 0, because the redirect itself is not passed
  // off as the reply.
  const Case cases[] = {
      {"307 keeps the POST", "redirect:307:" + targetUrl, std::nullopt, 200, "POST", both},
      {"308 keeps the POST", "redirect:308:" + targetUrl, std::nullopt, 200, "POST", both},
      {"301 turns the POST into a GET", "redirect:301:" + targetUrl, std::nullopt, 200, "GET",
       both},
      {"302 turns the POST into a GET", "redirect:302:" + targetUrl, std::nullopt, 200, "GET",
       both},
      {"303 turns the POST into a GET", "redirect:303:" + targetUrl, std::nullopt, 200, "GET",
       both},
      {"another host name is verified for that name",
       "redirect:307:" + otherName,
       std::nullopt,
       200,
       "POST",
       {"127.0.0.1", "localhost"}},
      {"a server the client does not trust", "redirect:307:" + serviceUrl(untrusted, "listAds"),
       kSecureConnectionFailed, 0, nullptr, both},
      {"plain http is never followed",
       "redirect:307:http://127.0.0.1:" + std::to_string(target.httpPort()) + ownPath,
       "The server redirected the request to an address that is not https; it was not followed.",
       0,
       nullptr,
       {"127.0.0.1"}},
      {"another scheme is never followed",
       "redirect:302:ftp://127.0.0.1/x",
       "The server redirected the request to an address that is not https; it was not followed.",
       0,
       nullptr,
       {"127.0.0.1"}},
      {"a redirect without a Location is a reply",
       "status:302",
       std::nullopt,
       302,
       nullptr,
       {"127.0.0.1"}},
      // The redirecting server sends each request back to itself: 1 request and 5 redirects.
      {"an endless redirect stops", "redirect:302:" + ownPath,
       "The server redirected the request too many times.", 0, nullptr,
       std::vector<std::string>(6, "127.0.0.1")},
  };
  // The target lives through all the cases and its log keeps growing, so each case is judged by
  // what it adds to this count.
  std::size_t targetRequests = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DevserverOptions options = withFault(c.fault);
    options.state = sharedState.path();
    DevserverProcess redirecting(options);
    ASSERT_TRUE(redirecting.running()) << redirecting.error();
    // The CA file is the shared one, so it covers the target as well but not the untrusted server.
    CurlHttpsClient client(redirecting.caFile());
    auto delegate = std::make_shared<RecordingDelegate>(ChallengeDisposition::UseCredential);

    HttpResponse response = sendAndWait(client, post(serviceUrl(redirecting, "tryOnce")), delegate);

    EXPECT_EQ(response.transportError, c.transportError);
    EXPECT_EQ(response.statusCode, c.status);
    // Status 200 comes only from the target, so the body is compared with the target's reply file.
    if (c.status == 200) {
      ASSERT_TRUE(response.body);
      EXPECT_EQ(decipherBody(*response.body), readText(target.replies() / "listAds.json"));
    }
    std::vector<Value> atTarget = target.loggedRequests();
    // An assertion because back() below needs at least one entry. It also catches a redirect that
    // was followed although the case forbids it.
    ASSERT_EQ(atTarget.size(), targetRequests + (c.methodAtTarget ? 1 : 0));
    if (c.methodAtTarget) {
      EXPECT_EQ(atTarget.back()["method"], Value(c.methodAtTarget));
    }
    targetRequests = atTarget.size();
    std::vector<std::string> hosts;
    for (const RecordingDelegate::Seen& seen : delegate->seen()) hosts.push_back(seen.host);
    // The order counts as well: the hosts have to appear in the order in which the redirects led
    // to them.
    EXPECT_EQ(hosts, c.challengedHosts);
  }
}

// A status of the 100 range announces that a final one will follow. If a body comes instead, the
// exchange has no final status to report, so it counts as a transport failure with a text of its
// own.
TEST(CurlHttpsClientTest, AnInterimStatusFollowedByABodySaysSo) {
  DevserverProcess server(withFault("status:100"));
  ASSERT_TRUE(server.running()) << server.error();
  CurlHttpsClient client(server.caFile());

  HttpResponse response = sendAndWait(client, post(serviceUrl(server, "tryOnce")));

  EXPECT_EQ(response.transportError,
            "The server answered with the interim status 100 and then sent a body instead of a "
            "final status.");
  EXPECT_FALSE(response.body);
}

TEST(CurlHttpsClientTest, CompletionRunsOnTheGivenQueueOrOnTheClientsOwn) {
  DevserverProcess server;
  ASSERT_TRUE(server.running()) << server.error();
  CurlHttpsClient client(server.caFile());

  // For the first request the test drives this loop itself, so ranOn and done are plain variables
  // without a lock.
  ManualLoop loop;
  Queue* ranOn = nullptr;
  bool done = false;
  client.send(post(serviceUrl(server, "tryOnce")), nullptr, &loop.mainQueue(), [&](HttpResponse) {
    ranOn = Queue::current();
    done = true;
  });
  // The completion can run only while the loop is being driven; a plain wait here would block the
  // queue it is meant to run on.
  ASSERT_TRUE(loop.runUntil([&] { return done; }));
  EXPECT_EQ(ranOn, &loop.mainQueue());

  std::mutex mutex;
  std::condition_variable finished;
  // An optional around the pointer, so that "not called yet" differs from "called outside any
  // queue", which would store a null pointer.
  std::optional<Queue*> ownQueue;
  std::thread::id ownThread;
  // With a null queue the completion runs on a thread of the client's choosing, so this part needs
  // the mutex and the condition variable.
  client.send(post(serviceUrl(server, "tryOnce")), nullptr, nullptr, [&](HttpResponse) {
    std::lock_guard lock(mutex);
    ownQueue = Queue::current();
    ownThread = std::this_thread::get_id();
    finished.notify_all();
  });
  std::unique_lock lock(mutex);
  // The predicate covers a completion that ran before the wait began. The lock is held again after
  // the wait, so the reads of ownQueue and ownThread below cannot race with the callback.
  ASSERT_TRUE(
      finished.wait_for(lock, std::chrono::seconds(30), [&] { return ownQueue.has_value(); }));
  EXPECT_NE(*ownQueue, nullptr) << "runs as a task of a serial queue";
  EXPECT_NE(*ownQueue, &loop.mainQueue());
  // Running on the caller's thread would mean that the completion was called from within something
  // the test itself had called.
  EXPECT_NE(ownThread, std::this_thread::get_id());
}

TEST(CurlHttpsClientTest, ConcurrentRequestsFromSeveralThreadsAllComplete) {
  DevserverProcess server;
  ASSERT_TRUE(server.running()) << server.error();
  CurlHttpsClient client(server.caFile());
  constexpr int kThreads = 4;
  constexpr int kPerThread = 4;
  ManualLoop loop;
  // All the completions go to this one serial queue, so the counters and the failure list need no
  // lock although four threads send.
  Queue& queue = loop.mainQueue();
  int completed = 0;
  int succeeded = 0;
  std::vector<std::string> failures;
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&] {
      for (int i = 0; i < kPerThread; ++i) {
        client.send(post(serviceUrl(server, "listAafari")), nullptr, &queue,
                    [&](HttpResponse response) {
                      ++completed;
                      if (response.statusCode == 200 && response.body)
                        ++succeeded;
                      else
                        failures.push_back(response.transportError.value_or(
                            "status " + std::to_string(response.statusCode)));
                    });
      }
    });
  }
  // The senders are joined before the loop is driven, so every request has been handed over;
  // replies that arrive meanwhile wait in the queue.
  for (std::thread& sender : senders) sender.join();
  // Counts all completions, failed ones too, so a failure ends the wait at once and shows up in
  // the next check instead of as a time-out.
  ASSERT_TRUE(loop.runUntil([&] { return completed == kThreads * kPerThread; }));
  EXPECT_EQ(succeeded, kThreads * kPerThread) << ::testing::PrintToString(failures);
  // Four threads with four requests each make 16 log entries; a higher number would mean that a
  // request was sent twice.
  EXPECT_EQ(server.loggedRequests().size(), static_cast<std::size_t>(kThreads * kPerThread));
}

TEST(CurlHttpsClientTest, DestroyingTheClientCancelsRequestsInFlightWithoutCompletion) {
  DevserverProcess server(withFault("delay:30"));
  ASSERT_TRUE(server.running()) << server.error();
  ManualLoop loop;
  // Shared with each completion by value, so a completion that came too late would still find a
  // live counter, and atomic because it might come from another thread.
  auto called = std::make_shared<std::atomic<int>>(0);
  auto delegate =
      std::make_shared<RecordingDelegate>(ChallengeDisposition::UseCredential, &loop.mainQueue());
  {
    // The block ends the client's life while the server is still holding back its answers, so its
    // destructor has to deal with three open requests.
    CurlHttpsClient client(server.caFile());
    for (int i = 0; i < 3; ++i)
      client.send(post(serviceUrl(server, "tryOnce")), delegate, &loop.mainQueue(),
                  [called](HttpResponse) { ++*called; });
    // Wait until the requests are with the server, so that they are truly in flight.
    ASSERT_TRUE(loop.runUntil([&] { return delegate->seen().size() == 3; }));
  }
  // Runs whatever is still queued before counting, so that a completion posted during the
  // destruction would be noticed.
  loop.runUntilIdle();
  EXPECT_EQ(*called, 0);
  // Only the local pointer may be left. The check comes after the queue has drained, because a
  // task still waiting there could hold a reference too.
  EXPECT_EQ(delegate.use_count(), 1) << "the client let go of the delegate";
}

// A wait before the first transfer (a server still starting), which the test ends.
class HeldStart {
 public:
  CurlHttpsClient::BeforeFirstTransfer wait() {
    return [this](std::stop_token stop) {
      std::unique_lock lock(mutex_);
      ++calls_;
      thread_ = std::this_thread::get_id();
      changed_.notify_all();
      changed_.wait(lock, stop, [this] { return released_; });
      stopped_ = stop.stop_requested();
    };
  }
  // Whether the wait began within the safety net's time.
  bool awaitEntered() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [this] { return calls_ > 0; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  int calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  bool stopped() {
    std::lock_guard lock(mutex_);
    return stopped_;
  }
  std::thread::id thread() {
    std::lock_guard lock(mutex_);
    return thread_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  int calls_ = 0;
  bool released_ = false;
  bool stopped_ = false;
  std::thread::id thread_;
};

TEST(CurlHttpsClientTest, TheWaitBeforeTheFirstTransferHoldsEveryRequestOnceOffTheCallersThread) {
  DevserverProcess server;
  ASSERT_TRUE(server.running()) << server.error();
  HeldStart start;
  CurlHttpsClient client(server.caFile(), {}, std::nullopt, start.wait());
  ManualLoop loop;
  std::vector<long> statuses;
  for (int i = 0; i < 2; ++i)
    client.send(post(serviceUrl(server, "tryOnce")), nullptr, &loop.mainQueue(),
                [&](HttpResponse response) { statuses.push_back(response.statusCode); });

  ASSERT_TRUE(start.awaitEntered()) << "send() returned before the wait, which holds the requests";
  EXPECT_NE(start.thread(), std::this_thread::get_id());
  EXPECT_TRUE(server.loggedRequests().empty()) << "no request leaves while the wait lasts";
  start.release();
  ASSERT_TRUE(loop.runUntil([&] { return statuses.size() == 2; }));
  client.send(post(serviceUrl(server, "tryOnce")), nullptr, &loop.mainQueue(),
              [&](HttpResponse response) { statuses.push_back(response.statusCode); });
  ASSERT_TRUE(loop.runUntil([&] { return statuses.size() == 3; }));

  EXPECT_EQ(statuses, (std::vector<long>{200, 200, 200}));
  EXPECT_EQ(start.calls(), 1);
  EXPECT_FALSE(start.stopped());
  EXPECT_EQ(server.loggedRequests().size(), 3u);
}

// start() brings the I/O thread (and the wait before the first transfer) ahead of any request,
// once however often it is called; the requests sent after it are the same exchanges.
TEST(CurlHttpsClientTest, StartingAheadRunsTheThreadOnceBeforeAnyRequest) {
  DevserverProcess server;
  ASSERT_TRUE(server.running()) << server.error();
  HeldStart start;
  CurlHttpsClient client(server.caFile(), {}, std::nullopt, start.wait());
  client.start();
  client.start();
  ASSERT_TRUE(start.awaitEntered()) << "start() did not bring the I/O thread";
  EXPECT_NE(start.thread(), std::this_thread::get_id());
  ManualLoop loop;
  std::vector<long> statuses;
  for (int i = 0; i < 2; ++i)
    client.send(post(serviceUrl(server, "tryOnce")), nullptr, &loop.mainQueue(),
                [&](HttpResponse response) { statuses.push_back(response.statusCode); });
  start.release();
  ASSERT_TRUE(loop.runUntil([&] { return statuses.size() == 2; }));
  EXPECT_EQ(statuses, (std::vector<long>{200, 200}));
  EXPECT_EQ(start.calls(), 1);
  EXPECT_EQ(server.loggedRequests().size(), 2u);
}

TEST(CurlHttpsClientTest, DestroyingTheClientEndsTheWaitBeforeTheFirstTransfer) {
  DevserverProcess server;
  ASSERT_TRUE(server.running()) << server.error();
  HeldStart start;
  ManualLoop loop;
  auto called = std::make_shared<std::atomic<int>>(0);
  {
    CurlHttpsClient client(server.caFile(), {}, std::nullopt, start.wait());
    client.send(post(serviceUrl(server, "tryOnce")), nullptr, &loop.mainQueue(),
                [called](HttpResponse) { ++*called; });
    ASSERT_TRUE(start.awaitEntered());
  }
  loop.runUntilIdle();
  EXPECT_TRUE(start.stopped()) << "the wait was told to stop, and the destructor waited for it";
  EXPECT_EQ(*called, 0);
  EXPECT_TRUE(server.loggedRequests().empty());
}

}  // namespace
}  // namespace vantrel::testing
