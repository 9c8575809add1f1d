/*
 * Builds the signed, enciphered requests that the end-to-end tests send to a development server,
 * reads its replies back and records TLS challenges. A request address is made in a fixed order:
 * the members are signed, written as JSON, enciphered, Base64-encoded and percent-encoded into the
 * query. Sending runs on a loop that lives inside the call, so a test gets an ordinary return
 * value from an asynchronous client.
 */
#include "e2e_support.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "envelope.h"
#include "platform/crypto.h"
#include "platform/json.h"
#include "platform/manual_loop.h"
#include "store/utilities.h"

namespace vantrel::testing {

// The sign member is the digest of the uid followed directly by the salt, so another salt changes
// that member alone.
Dictionary envelopeParameters(const std::string& salt) {
  const std::string uid = "4f1c2a9e-client";
  return {{"app_name", "Vantrel Pro"},
          {"uid", uid},
          {"model", "iPhone10,3"},
          {"language", "en"},
          {"app_ver", "1.2"},
          {"ver", 3},
          {"sign", Utilities::md5Str(uid + salt)}};
}

std::string envelopeKey(const Dictionary& parameters, const std::string& payloadKey) {
  std::string json = writeJson(Value(parameters), true).value();
  // value() throws when there is no result, so a failed step ends the test here instead of
  // yielding a malformed address.
  Data cipherText = aes128EncryptWithKey(Data(json.begin(), json.end()), payloadKey).value();
  // Percent-encoding comes last because Base64 text can hold plus and equals signs, which a query
  // does not carry unchanged.
  return percentEncodeQuery(base64EncodeLines(
      std::string_view(reinterpret_cast<const char*>(cipherText.data()), cipherText.size())));
}

std::string serviceUrl(const DevserverProcess& server, const std::string& service,
                       const std::string& salt, const std::string& payloadKey) {
  return "https://" + server.host() + "/adc/" + service +
         "?key=" + envelopeKey(envelopeParameters(salt), payloadKey);
}

// An empty result does not tell which of the two steps failed, the Base64 decoding or the
// decipherment.
std::optional<std::string> decipherBody(const std::string& body, const std::string& payloadKey) {
  std::optional<std::string> cipherText = base64DecodeLenient(body);
  if (!cipherText) return std::nullopt;
  std::optional<Data> plain =
      aes128DecryptWithKey(Data(cipherText->begin(), cipherText->end()), payloadKey);
  if (!plain) return std::nullopt;
  return std::string(plain->begin(), plain->end());
}

DevserverOptions withFault(const std::string& fault, const std::string& service) {
  DevserverOptions options;
  options.fault = fault;
  options.faultService = service;
  return options;
}

DevserverOptions withCertificateFor(const std::string& host) {
  DevserverOptions options;
  options.certificateHost = host;
  return options;
}

HttpRequest post(std::string url) {
  HttpRequest request;
  request.url = std::move(url);
  return request;
}

HttpResponse sendAndWait(HttpsClient& client, HttpRequest request,
                         std::shared_ptr<SessionDelegate> delegate) {
  ManualLoop loop;
  std::optional<HttpResponse> response;
  client.send(std::move(request), std::move(delegate), &loop.mainQueue(),
              [&response](HttpResponse received) { response = std::move(received); });
  EXPECT_TRUE(loop.runUntil([&] { return response.has_value(); })) << "no completion";
  // The failed expectation is already recorded; a response with a transport error lets the caller
  // carry on without reading an empty optional.
  if (!response) {
    HttpResponse missing;
    missing.transportError = "no completion";
    return missing;
  }
  return *response;
}

void RecordingDelegate::didReceiveChallenge(
    const AuthenticationChallenge& challenge,
    const std::function<void(ChallengeDisposition)>& handler) {
  {
    // The lock covers the record only and is released before the handler runs, so a handler that
    // leads back to seen() does not deadlock.
    std::lock_guard lock(mutex_);
    seen_.push_back({challenge.method, challenge.host,
                     challenge.serverTrust != nullptr && challenge.serverTrust->evaluate()});
  }
  if (answer_) handler(*answer_);
  if (wake_ != nullptr) wake_->post([] {});
}

std::vector<RecordingDelegate::Seen> RecordingDelegate::seen() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

// Binding to port 0 makes the system choose a free port, which getsockname then reads back.
// Returns 0 when either call fails.
int closedLoopbackPort() {
  int descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(descriptor);
  return port;
}

}  // namespace vantrel::testing
