#pragma once

#include "support/run_program.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/https_client.h"
#include "platform/queue.h"
#include "platform/value.h"
#include "support/devserver_process.h"

namespace vantrel::testing {

// The seven envelope members of one client, signed with `salt`.
Dictionary envelopeParameters(const std::string& salt = kDevserverSignatureSalt);
// The "key" query value of `parameters` as the application forms it.
std::string envelopeKey(const Dictionary& parameters, const std::string& payloadKey);
// The full address of a signed request for `service` to `server`.
std::string serviceUrl(const DevserverProcess& server, const std::string& service,
                       const std::string& salt = kDevserverSignatureSalt,
                       const std::string& payloadKey = kDevserverPayloadKey);
// The plain text of a reply body enciphered under `payloadKey`; nothing when it does not decode.
std::optional<std::string> decipherBody(const std::string& body,
                                        const std::string& payloadKey = kDevserverPayloadKey);

// Server options with a fault (for every service, or for `service` only).
DevserverOptions withFault(const std::string& fault, const std::string& service = "");
// Server options with a server certificate that names `host` only.
DevserverOptions withCertificateFor(const std::string& host);
// A POST of the address, with the default time-out.
HttpRequest post(std::string url);

// Sends one request and runs a manual loop (the delegate queue) until the completion has run.
HttpResponse sendAndWait(HttpsClient& client, HttpRequest request,
                         std::shared_ptr<SessionDelegate> delegate = nullptr);

// A session delegate that records the challenges it gets and answers each with `answer`, or not
// at all when that is nothing. With `wake`, it posts an empty task there after each challenge, so
// that a loop waiting on that queue looks at the record again.
class RecordingDelegate : public SessionDelegate {
 public:
  struct Seen {
    AuthenticationChallenge::Method method;
    std::string host;
    bool trustEvaluated;  // the server trust's evaluate()
  };
  explicit RecordingDelegate(std::optional<ChallengeDisposition> answer, Queue* wake = nullptr)
      : answer_(answer), wake_(wake) {}
  void didReceiveChallenge(const AuthenticationChallenge& challenge,
                           const std::function<void(ChallengeDisposition)>& handler) override;
  std::vector<Seen> seen() const;

 private:
  std::optional<ChallengeDisposition> answer_;
  Queue* wake_;
  mutable std::mutex mutex_;
  std::vector<Seen> seen_;
};

// A loopback port on which nothing listens (bound and released just before).
int closedLoopbackPort();

}  // namespace vantrel::testing
