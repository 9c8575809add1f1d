// The reference server's own checks: the envelope, its settings, its certificates and, as a
// process, its logging, replies and pages.
#include <curl/curl.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <openssl/x509v3.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "certificates.h"
#include "e2e_support.h"
#include "envelope.h"
#include "fault.h"
#include "platform/crypto.h"
#include "platform/host/curl_https_client.h"
#include "platform/json.h"
#include "platform/manual_loop.h"
#include "secrets_loader.h"

namespace vantrel::testing {
namespace {

using devserver::checkEnvelope;
using devserver::Secrets;

// The key and salt that the checks below hand to checkEnvelope. query() encrypts with the same
// payload key, so a case fails only through what it changes.
const Secrets kSecrets{kDevserverPayloadKey, kDevserverSignatureSalt};

// Reads in binary mode so that two reads compare byte for byte. A file that cannot be opened gives
// an empty string, not an error.
std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Tests cut the "key=" prefix off this result with substr(4), so the prefix has to stay four
// characters long.
std::string query(const Dictionary& parameters) {
  return "key=" + envelopeKey(parameters, kDevserverPayloadKey);
}

// The query of a cipher text of `plain` under the payload key.
std::string queryOfPlain(const std::string& plain) {
  Data cipherText =
      aes128EncryptWithKey(Data(plain.begin(), plain.end()), kDevserverPayloadKey).value();
  // Base64 text can hold '+', '/' and '=' as well as line breaks, so it is percent-encoded before
  // it goes into the query.
  return "key=" + percentEncodeQuery(base64EncodeLines(std::string_view(
                      reinterpret_cast<const char*>(cipherText.data()), cipherText.size())));
}

// Takes the dictionary by value, so the caller's copy stays as it was. A value adds or replaces
// the member, nullopt removes it. The "sign" member is not computed again, which is how a case
// gets an envelope changed after signing.
Dictionary with(Dictionary parameters, const std::string& name, std::optional<Value> value) {
  if (value)
    parameters[name] = *value;
  else
    parameters.erase(name);
  return parameters;
}

TEST(DevserverEnvelopeTest, AcceptsTheApplicationsEnvelope) {
  const Dictionary parameters = envelopeParameters();
  devserver::EnvelopeCheck check = checkEnvelope(query(parameters), kSecrets);
  EXPECT_TRUE(check.ok()) << check.reason;
  // The check hands back the parameters it decoded, and they must equal what was encrypted, member
  // for member.
  EXPECT_EQ(Value(check.parameters), Value(parameters));
  // A real "ver" is a number too.
  EXPECT_TRUE(checkEnvelope(query(with(parameters, "ver", 3.0)), kSecrets).ok());
}

// A wrong form gives 400 and a signature that does not match gives 403. Each case starts from an
// envelope that would pass and changes one thing.
TEST(DevserverEnvelopeTest, RejectsMalformedEnvelopes) {
  const Dictionary good = envelopeParameters();
  const std::string goodQuery = query(good);
  struct Case {
    std::string name;
    std::string query;
    int status;
  };
  // The broken cases fail at successive stages: the query's shape, percent decoding ("%G1" has no
  // second hex digit pair), Base64 ("%21%21%21" decodes to "!!!"), decryption, JSON, then the
  // members. "AnotherKey123456" has 16 characters, so it is a usable AES-128 key that simply does
  // not fit.
  std::vector<Case> cases = {
      {"no query", "", 400},
      {"another parameter name", "data=" + goodQuery.substr(4), 400},
      {"a second parameter", goodQuery + "&x=1", 400},
      {"broken percent escape", "key=%G1" + goodQuery.substr(4), 400},
      {"truncated percent escape", goodQuery + "%0", 400},
      {"not Base64", "key=%21%21%21", 400},
      {"under another key", "key=" + envelopeKey(good, "AnotherKey123456"), 400},
      {"not JSON", queryOfPlain("uid=1"), 400},
      {"a JSON array", queryOfPlain("[1,2]"), 400},
      {"a bare JSON number", queryOfPlain("42"), 400},
      {"a member beyond the seven", query(with(good, "extra", "x")), 400},
      {"\"ver\" as a string", query(with(good, "ver", "3")), 400},
      {"\"ver\" as a boolean", query(with(good, "ver", true)), 400},
      {"\"ver\" missing", query(with(good, "ver", std::nullopt)), 400},
      {"signed with another salt", query(envelopeParameters("OtherSalt")), 403},
      {"\"uid\" changed after signing", query(with(good, "uid", "someone-else")), 403},
  };
  // The six members that must be strings; "ver", the seventh, is a number and has its own cases
  // above. Removing or retyping "uid" also spoils the signature, yet 400 is expected, so a fault
  // of form must win over a mismatched signature.
  for (const char* member : {"app_name", "uid", "model", "language", "app_ver", "sign"}) {
    cases.push_back(
        {std::string(member) + " missing", query(with(good, member, std::nullopt)), 400});
    cases.push_back({std::string(member) + " as a number", query(with(good, member, 7)), 400});
  }
  for (const Case& c : cases) {
    devserver::EnvelopeCheck check = checkEnvelope(c.query, kSecrets);
    EXPECT_EQ(check.status, c.status) << c.name << ": " << check.reason;
    // Fails only for a rejection that comes without a reason; an accepted envelope may leave the
    // reason empty.
    EXPECT_FALSE(check.reason.empty() && !check.ok()) << c.name;
  }
}

// Form decoding would turn '+' into a space, which would corrupt Base64 text. Here '+' stays,
// "%2B" also becomes '+', and "%0D%0A" becomes a line break. An escape with non-hex digits or cut
// short gives nullopt for the whole text.
TEST(DevserverEnvelopeTest, PercentDecodingKeepsPlusSigns) {
  EXPECT_EQ(devserver::percentDecode("a+b%2Bc%0D%0Ad"), "a+b+c\r\nd");
  EXPECT_EQ(devserver::percentDecode("%zz"), std::nullopt);
  EXPECT_EQ(devserver::percentDecode("%4"), std::nullopt);
}

TEST(DevserverFaultTest, ParsesEachKindAndRejectsTheRest) {
  using Kind = devserver::Fault::Kind;
  auto status = devserver::parseFault("status:404");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->kind, Kind::Status);
  EXPECT_EQ(status->status, 404);
  EXPECT_EQ(devserver::parseFault("empty-body")->kind, Kind::EmptyBody);
  EXPECT_EQ(devserver::parseFault("wrong-key")->kind, Kind::WrongKey);
  EXPECT_EQ(devserver::parseFault("plain:42")->text, "42");
  EXPECT_EQ(devserver::parseFault("delay:1.5")->seconds, 1.5);
  auto trickle = devserver::parseFault("trickle:2.5");
  ASSERT_TRUE(trickle);
  EXPECT_EQ(trickle->kind, Kind::Trickle);
  EXPECT_EQ(trickle->seconds, 2.5);
  // The target holds colons of its own, in "https:", before the port and in "a:b". Only the colons
  // after "redirect" and after the status separate fields; the rest of the text is kept whole.
  auto redirect = devserver::parseFault("redirect:307:https://127.0.0.1:1/adc/x?key=a:b");
  ASSERT_TRUE(redirect);
  EXPECT_EQ(redirect->kind, Kind::Redirect);
  EXPECT_EQ(redirect->status, 307);
  EXPECT_EQ(redirect->text, "https://127.0.0.1:1/adc/x?key=a:b");
  // These pin the limits: 99 and 600 lie just outside the accepted statuses, a redirect does not
  // take 200, numbers must be complete ("4x" fails), times must not be negative or as large as
  // 99999, and a trailing space makes a kind unknown.
  for (const char* bad :
       {"", "status:", "status:99", "status:600", "status:4x", "plain:", "delay:-1", "delay:x",
        "delay:99999", "trickle:", "trickle:-1", "redirect:307", "redirect:307:", "redirect:200:/x",
        "redirect:x:/x", "wrongkey", "empty-body "})
    EXPECT_FALSE(devserver::parseFault(bad)) << '"' << bad << '"';
}

TEST(DevserverSecretsTest, EnvironmentOverridesTheConfigurationFile) {
  TempDir folder;
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before loadSecrets reads it. The key inside the XML comment also has 16 characters, so a
  // reader that failed to skip comments would return it without a length error.
  std::ofstream(folder.path() / "Config.plist")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
         "  <!-- <key>PayloadKey</key><string>CommentedOut1234</string> -->\n"
         "  <key>PayloadKey</key>\n  <string>Plist&amp;Key1234567</string>\n"
         "  <key>SignatureSalt</key><string>PlistSalt</string>\n</dict>\n</plist>\n";
  // A case without a key expects loading to fail; its salt is then not looked at.
  struct Case {
    const char* name;
    std::map<std::string, std::string> environment;
    std::optional<std::string> key;
    std::optional<std::string> salt;
  };
  // "Plist&amp;Key1234567" must come back as "Plist&Key1234567", which is 16 characters only once
  // the entity is decoded. The last case shows that a bad key from the environment is an error and
  // does not fall back to the good key in the file.
  const Case cases[] = {
      {"from the file", {}, "Plist&Key1234567", "PlistSalt"},
      {"key from the environment",
       {{"VANTREL_PAYLOAD_KEY", "EnvironmentKey16"}},
       "EnvironmentKey16",
       "PlistSalt"},
      {"both from the environment",
       {{"VANTREL_PAYLOAD_KEY", "EnvironmentKey16"}, {"VANTREL_SIGN_SALT", "EnvSalt99"}},
       "EnvironmentKey16",
       "EnvSalt99"},
      {"a key of the wrong length", {{"VANTREL_PAYLOAD_KEY", "short"}}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    std::string error;
    // The environment is passed in as a lookup function, so the cases do not touch the variables
    // of the test process.
    std::optional<Secrets> secrets = devserver::loadSecrets(
        [&](const std::string& name) -> std::optional<std::string> {
          auto found = c.environment.find(name);
          if (found == c.environment.end()) return std::nullopt;
          return found->second;
        },
        folder.path(), error);
    // After this line the loaded secrets and the expected key are either both present or both
    // absent, so the dereferences below hold.
    ASSERT_EQ(secrets.has_value(), c.key.has_value()) << c.name << ": " << error;
    if (!secrets) {
      EXPECT_EQ(error.find("short"), std::string::npos) << "the error names the secret";
      continue;
    }
    EXPECT_EQ(secrets->payloadKey, *c.key) << c.name;
    EXPECT_EQ(secrets->signatureSalt, *c.salt) << c.name;
  }
  // With neither variables nor a configuration file, the error has to tell the user which variable
  // to set.
  std::string error;
  EXPECT_FALSE(devserver::loadSecrets([](const std::string&) { return std::nullopt; },
                                      folder.path() / "missing", error));
  EXPECT_NE(error.find("VANTREL_PAYLOAD_KEY"), std::string::npos) << error;
}

TEST(DevserverCertificatesTest, CaIsMadeOnceAndReusedAndRemadeWhenDamaged) {
  TempDir state;
  std::string error;
  auto first = devserver::ensureCredentials(state.path(), "", error);
  ASSERT_TRUE(first) << error;
  const std::string ca = readText(first->caFile);
  // Masked with perms::all, the mode must be exactly 0600: the CA's private key is readable and
  // writable by its owner alone.
  EXPECT_EQ(std::filesystem::status(state.path() / "ca-key.pem").permissions() &
                std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  auto again = devserver::ensureCredentials(state.path(), "", error);
  ASSERT_TRUE(again) << error;
  EXPECT_EQ(readText(again->caFile), ca);
  // X509_cmp gives 0 for identical certificates, so the second call must reuse the server
  // certificate as well as the CA.
  EXPECT_EQ(X509_cmp(first->certificate.get(), again->certificate.get()), 0);

  // A certificate for another name comes from the same CA.
  auto other = devserver::ensureCredentials(state.path(), "other.example", error);
  ASSERT_TRUE(other) << error;
  EXPECT_EQ(readText(other->caFile), ca);
  EXPECT_EQ(X509_check_host(other->certificate.get(), "other.example", 0, 0, nullptr), 1);
  // X509_check_ip_asc gives 1 on a match. The certificate for another name must not also cover the
  // loopback address.
  EXPECT_NE(X509_check_ip_asc(other->certificate.get(), "127.0.0.1", 0), 1);

  // The temporary stream truncates the file and closes it here, so the damage is on disk before
  // the next call. That call uses the same empty name as the first, so a different server
  // certificate can only come from the new CA.
  std::ofstream(state.path() / "ca.pem") << "damaged";
  auto remade = devserver::ensureCredentials(state.path(), "", error);
  ASSERT_TRUE(remade) << error;
  EXPECT_NE(readText(remade->caFile), ca);
  EXPECT_NE(X509_cmp(first->certificate.get(), remade->certificate.get()), 0)
      << "the server certificate follows the new CA";

  // A name holding path separators must be refused.
  EXPECT_FALSE(devserver::ensureCredentials(state.path(), "../escape", error));
}

// A GET over http, or over https trusting `caFile`; the status code, or 0 when nothing answered.
long httpGet(const std::string& url, std::string& body, const std::string& caFile = "") {
  CURL* easy = curl_easy_init();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  if (!caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str());
  // Ignores proxy settings from the environment, which could otherwise divert requests for
  // 127.0.0.1.
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
  // By default curl resolves dot segments itself and would send "/ad/../replies/listAds.json" as
  // "/replies/listAds.json". The server has to see the path as written.
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  // The unary plus turns the lambda into a plain function pointer, needed because curl_easy_setopt
  // is variadic and does no conversion. Returning less than size * count would make curl abort the
  // transfer.
  curl_easy_setopt(
      easy, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
        static_cast<std::string*>(out)->append(data, size * count);
        return size * count;
      });
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  long status = 0;
  // The status stays 0 after a transport failure, so it cannot be mistaken for an expected 200 or
  // 404.
  if (curl_easy_perform(easy) == CURLE_OK) curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(easy);
  return status;
}

TEST(DevserverProcessTest, ServesThePrivacyPagesOverBothPortsAndNothingOutsideTheirFolder) {
  DevserverProcess server;
  ASSERT_TRUE(server.running()) << server.error();
  for (const std::string& base : {"https://127.0.0.1:" + std::to_string(server.httpsPort()),
                                  "http://127.0.0.1:" + std::to_string(server.httpPort())}) {
    SCOPED_TRACE(base);
    const std::string ca = server.caFile().string();
    for (const char* page : {"privacy_en.html", "privacy_zh.html"}) {
      std::string body;
      EXPECT_EQ(httpGet(base + "/ad/" + page, body, ca), 200) << page;
      EXPECT_NE(body.find("<html"), std::string::npos) << page;
    }
    // The climb out of the folder is tried with a literal ".." and with encoded slashes, which
    // become a path only after decoding. A file name starting with a dot is also answered with
    // 404.
    for (const char* path : {"/ad/missing.html", "/ad/../replies/listAds.json",
                             "/ad/..%2Freplies%2FlistAds.json", "/ad/.hidden.html"}) {
      std::string body;
      EXPECT_EQ(httpGet(base + path, body, ca), 404) << path;
    }
  }
  std::string body;
  EXPECT_EQ(httpGet("http://127.0.0.1:" + std::to_string(server.httpPort()) + "/adc/listAds", body),
            404)
      << "no services over plain http";
}

TEST(DevserverProcessTest, LogsEachDecodedRequestWithoutTheSecrets) {
  DevserverProcess server;
  ASSERT_TRUE(server.running()) << server.error();
  CurlHttpsClient client(server.caFile());
  EXPECT_EQ(sendAndWait(client, post(serviceUrl(server, "listAds"))).statusCode, 200);
  EXPECT_EQ(sendAndWait(client, post(serviceUrl(server, "getUpInfo", "WrongSalt"))).statusCode,
            403);
  EXPECT_EQ(sendAndWait(client, post(serviceUrl(server, "noSuchService"))).statusCode, 404);

  // Each request above was answered before the next was sent, so the entries are expected in
  // sending order.
  std::vector<Value> log = server.loggedRequests();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0]["service"], Value("listAds"));
  EXPECT_EQ(log[0]["status"], Value(200));
  EXPECT_EQ(log[0]["envelope"], Value(envelopeParameters()));
  EXPECT_EQ(log[1]["status"], Value(403));
  EXPECT_TRUE(log[1]["envelope"].isNull()) << "a rejected envelope is not logged as accepted";
  EXPECT_EQ(log[2]["status"], Value(404));
  // Searches the raw text of the log, so a secret would be found in whichever field it appeared.
  const std::string text = readText(server.requestLog());
  EXPECT_EQ(text.find(kDevserverPayloadKey), std::string::npos);
  EXPECT_EQ(text.find(kDevserverSignatureSalt), std::string::npos);
}

TEST(DevserverProcessTest, RepliesAreReadAtEachRequest) {
  DevserverProcess server;
  ASSERT_TRUE(server.running()) << server.error();
  CurlHttpsClient client(server.caFile());
  // A missing body, a failed decipher or unreadable JSON ends as a null Value instead of an
  // exception, and the expectations then report it.
  auto fetch = [&] {
    HttpResponse response = sendAndWait(client, post(serviceUrl(server, "getUpInfo")));
    return readJson(decipherBody(response.body.value_or("")).value_or("")).value_or(Value());
  };
  // The shipped reply turns the remote switch on, so that a fresh run shows every tab.
  EXPECT_EQ(fetch()["info"]["isOpen"], Value(true));
  // The reply changes while the server runs and there is no restart, so a reply cached at start
  // would fail the next checks.
  server.writeReply("getUpInfo", R"({"success":true,"ver":4,"info":{"isOpen":false}})");
  Value flipped = fetch();
  EXPECT_EQ(flipped["info"]["isOpen"], Value(false));
  EXPECT_EQ(flipped["ver"], Value(4));
}

TEST(DevserverProcessTest, FaultAppliesToTheNamedServiceOnly) {
  DevserverProcess server(withFault("status:503", "listAds"));
  ASSERT_TRUE(server.running()) << server.error();
  CurlHttpsClient client(server.caFile());
  EXPECT_EQ(sendAndWait(client, post(serviceUrl(server, "listAds"))).statusCode, 503);
  EXPECT_EQ(sendAndWait(client, post(serviceUrl(server, "tryOnce"))).statusCode, 200);
}

TEST(DevserverProcessTest, RefusesATakenPortAndAMissingRepliesFolderAtStart) {
  DevserverProcess first;
  ASSERT_TRUE(first.running()) << first.error();
  TempDir folder;
  struct Case {
    const char* name;
    DevserverOptions options;
    std::string message;
  };
  // The expected messages contain ports known only at run time, so the cases are filled in one by
  // one.
  std::vector<Case> cases(3);
  cases[0] = {"https port taken", {}, "is already in use"};
  cases[0].options.httpsPort = first.httpsPort();
  cases[0].message = "--https-port " + std::to_string(first.httpsPort()) +
                     ": 127.0.0.1:" + std::to_string(first.httpsPort()) + " is already in use";
  cases[1] = {"http port taken", {}, ""};
  cases[1].options.httpPort = first.httpPort();
  cases[1].message = "--http-port " + std::to_string(first.httpPort());
  cases[2] = {"no replies folder", {}, "no such folder"};
  cases[2].options.replies = folder.path() / "missing";
  for (const Case& c : cases) {
    DevserverProcess second(c.options);
    EXPECT_FALSE(second.running()) << c.name;
    EXPECT_NE(second.error().find(c.message), std::string::npos)
        << c.name << ": " << second.error();
  }
  // The first server still answers all requests.
  CurlHttpsClient client(first.caFile());
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(sendAndWait(client, post(serviceUrl(first, "listAds"))).statusCode, 200);
  // Exactly the four requests above are in the log, so the refused starts left nothing in it.
  EXPECT_EQ(first.loggedRequests().size(), 4u);
}

TEST(DevserverProcessTest, RefusesToStartWithoutUsableSecrets) {
  DevserverOptions options;
  options.payloadKey = "tooShort";
  DevserverProcess server(options);
  EXPECT_FALSE(server.running());
  EXPECT_NE(server.error().find("PayloadKey"), std::string::npos) << server.error();
  EXPECT_EQ(server.error().find("tooShort"), std::string::npos) << "the error shows the secret";
}

// The first requests of a fresh server arrive together, from several clients at once (the
// application and its tunnel's process): each is answered and logged, and the server is still
// there afterwards.
TEST(DevserverProcessTest, AnswersRequestsThatArriveTogetherAtStart) {
  DevserverProcess server;
  ASSERT_TRUE(server.running()) << server.error();
  constexpr int kClients = 8;
  std::vector<std::unique_ptr<CurlHttpsClient>> clients;
  for (int i = 0; i < kClients; ++i)
    clients.push_back(std::make_unique<CurlHttpsClient>(server.caFile()));
  ManualLoop loop;
  const std::vector<std::string> services = {"listAds", "tryOnce", "getUpInfo", "listAafari"};
  std::vector<long> statuses;
  for (const std::string& service : services) {
    for (auto& client : clients) {
      // No send waits for a reply, so the 8 clients put 4 requests each, 32 in all, to the server
      // at about the same time.
      client->send(post(serviceUrl(server, service)), nullptr, &loop.mainQueue(),
                   [&statuses](HttpResponse response) {
                     // A transport failure is recorded as -1 instead of being dropped. The count
                     // still reaches the number sent, so the wait ends and the comparison below
                     // shows the failure.
                     statuses.push_back(response.transportError ? -1 : response.statusCode);
                   });
    }
  }
  const std::size_t sent = services.size() * clients.size();
  ASSERT_TRUE(loop.runUntil([&] { return statuses.size() == sent; }));
  // Replies may arrive in any order; that does not matter here because every status must be 200.
  EXPECT_EQ(statuses, std::vector<long>(sent, 200));
  EXPECT_EQ(server.loggedRequests().size(), sent);
}

TEST(DevserverProcessTest, AServerGoneBeforeTheEndOfTheTestFailsItWithWhy) {
  // Expects one non-fatal failure whose text contains the message below. The block closes inside
  // the macro, so the failure raised when the server object is destroyed is caught here and does
  // not fail this test. Signal 9 is the SIGKILL sent in the block.
  EXPECT_NONFATAL_FAILURE(
      {
        DevserverProcess server;
        if (server.running()) {
          ::kill(server.pid(), SIGKILL);
          // Waits for the end without reaping, so that the server is gone when the test ends.
          siginfo_t ended{};
          ::waitid(P_PID, static_cast<id_t>(server.pid()), &ended, WEXITED | WNOWAIT);
        }
      },
      "the reference server exited before the test ended (signal 9)");
}

}  // namespace
}  // namespace vantrel::testing
