#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/https_client.h"
#include "platform/key_value_store.h"
#include "platform/platform_wrapper.h"

namespace vantrel::app {

// What a command learnt about its requests, to say why one failed.
struct RequestFacts {
  std::string address;  // without the query
  // The last response, and the trust failure of the last handshake the delegate refused.
  std::optional<HttpResponse> response;
  std::string untrustedHost;
  std::string trustFailure;
};

// Forwards to another client and keeps the facts of the last request: its response and, when the
// request's delegate refused the server's trust, for which host and why. Thread-safe.
class DiagnosingHttpsClient : public HttpsClient {
 public:
  explicit DiagnosingHttpsClient(HttpsClient& target) : target_(target) {}

  void send(HttpRequest request, std::shared_ptr<SessionDelegate> delegate, Queue* delegateQueue,
            std::function<void(HttpResponse)> completion) override;
  RequestFacts facts() const;

 private:
  class Delegate;
  HttpsClient& target_;
  const std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
  const std::shared_ptr<RequestFacts> facts_ = std::make_shared<RequestFacts>();
};

// A platform whose HTTPS client is another (borrowed) one; everything else is the target's.
class PlatformWithHttpsClient : public PlatformWrapper {
 public:
  PlatformWithHttpsClient(Platform& target, HttpsClient& client)
      : PlatformWrapper(target), client_(client) {}
  HttpsClient& httpsClient() override { return client_; }

 private:
  HttpsClient& client_;
};

// Why the last request failed, in words, for a person at the command line: the certificate was
// not trusted (for which host and why), the server answered with an error status, the reply did
// not decipher under the payload key or was not JSON, the server could not be reached. Empty
// when nothing more can be said than the failure's message.
std::string explainFailure(const RequestFacts& facts, const std::string& payloadKey);

}  // namespace vantrel::app
