/*
 * Records what happens to a request while passing it to another client, then turns that record
 * into a sentence saying why the request failed. send() clears the shared facts, and its wrapped
 * delegate and completion fill them in under one mutex. Both hold shared pointers to the facts and
 * the mutex, so they do not depend on the client still existing. facts() hands out a copy, which
 * explainFailure() reads without a lock.
 */
#include "request_diagnosis.h"

#include "platform/address.h"
#include "platform/crypto.h"
#include "platform/json.h"

namespace vantrel::app {

// Asks the request's own delegate and notes a refused trust.
class DiagnosingHttpsClient::Delegate : public SessionDelegate {
 public:
  Delegate(std::shared_ptr<SessionDelegate> target, std::shared_ptr<std::mutex> mutex,
           std::shared_ptr<RequestFacts> facts)
      : target_(std::move(target)), mutex_(std::move(mutex)), facts_(std::move(facts)) {}

  void didReceiveChallenge(
      const AuthenticationChallenge& challenge,
      const std::function<void(ChallengeDisposition)>& completionHandler) override {
    const bool untrusted = challenge.serverTrust && !challenge.serverTrust->evaluate();
    const std::string reason = challenge.serverTrust ? challenge.serverTrust->failureReason() : "";
    // Captures copies and shared pointers rather than this or the challenge, so the answer can
    // still be given after this method has returned.
    auto answer = [mutex = mutex_, facts = facts_, untrusted, reason, host = challenge.host,
                   completionHandler](ChallengeDisposition disposition) {
      // A failed evaluation is noted whatever the disposition, and a cancelled challenge is noted
      // even when the evaluation passed.
      if (untrusted || disposition == ChallengeDisposition::CancelChallenge) {
        // The lock ends before completionHandler runs, so a handler that calls facts() does not
        // block on a mutex its own thread holds.
        std::lock_guard lock(*mutex);
        facts->untrustedHost = host;
        facts->trustFailure = reason;
      }
      completionHandler(disposition);
    };
    if (target_)
      target_->didReceiveChallenge(challenge, answer);
    else
      answer(ChallengeDisposition::PerformDefaultHandling);
  }

 private:
  std::shared_ptr<SessionDelegate> target_;
  std::shared_ptr<std::mutex> mutex_;
  std::shared_ptr<RequestFacts> facts_;
};

void DiagnosingHttpsClient::send(HttpRequest request, std::shared_ptr<SessionDelegate> delegate,
                                 Queue* delegateQueue,
                                 std::function<void(HttpResponse)> completion) {
  {
    // Released before target_.send(), because a target that completes at once would lock the same
    // mutex again on this thread.
    std::lock_guard lock(*mutex_);
    *facts_ = RequestFacts{};
    facts_->address = request.url.substr(0, request.url.find('?'));
  }
  target_.send(
      std::move(request), std::make_shared<Delegate>(std::move(delegate), mutex_, facts_),
      delegateQueue,
      [mutex = mutex_, facts = facts_, completion = std::move(completion)](HttpResponse response) {
        {
          std::lock_guard lock(*mutex);
          // Stored before the response is moved on, so a completion that calls facts() already
          // finds it.
          facts->response = response;
        }
        if (completion) completion(std::move(response));
      });
}

RequestFacts DiagnosingHttpsClient::facts() const {
  std::lock_guard lock(*mutex_);
  return *facts_;
}

// Follows the exchange from handshake to JSON and returns at the first step that failed, so each
// check can rely on the ones before it.
std::string explainFailure(const RequestFacts& facts, const std::string& payloadKey) {
  const std::string host = hostOfAddress(facts.address);
  // Comes first so that a refused handshake is named as the cause, not the missing response or
  // transport error that follows from it.
  if (!facts.untrustedHost.empty())
    return "the server's certificate is not trusted for " + facts.untrustedHost +
           (facts.trustFailure.empty() ? "" : ": " + facts.trustFailure) +
           " (VANTREL_CA_FILE adds a trusted CA)";
  if (!facts.response) return "";
  const HttpResponse& response = *facts.response;
  if (response.transportError) {
    const std::string& error = *response.transportError;
    // Matches the start of the transport's message, so rewording those messages loses the
    // explanation; an unmatched one gives the empty string.
    if (error.starts_with("A server with the specified hostname"))
      return "the host name " + host + " is not known";
    if (error.starts_with("Could not connect"))
      return "nothing answers at " + host + " (is the server running there?)";
    if (error.starts_with("The request timed out"))
      return "the server at " + host + " did not answer in time";
    return "";
  }
  // Only 200 goes on to the body; a 500, for example, returns `the server answered 500`.
  switch (response.statusCode) {
    case 200:
      break;
    case 403:
      return "the server answered 403 (Forbidden): it refused the request, as it does when the "
             "signature is wrong (is VANTREL_SIGN_SALT the server's?)";
    case 404:
      return "the server answered 404 (Not Found): there is no service at " + facts.address;
    default:
      return "the server answered " + std::to_string(response.statusCode);
  }
  if (!response.body || response.body->empty()) return "the server's reply was empty";
  const std::optional<std::string> cipherText = base64DecodeLenient(*response.body);
  if (!cipherText || cipherText->empty()) return "the reply is not Base64 text";
  const std::optional<Data> plainText = aes128DecryptWithKey(bytesOf(*cipherText), payloadKey);
  if (!plainText)
    return "the reply did not decipher under the payload key (is VANTREL_PAYLOAD_KEY the "
           "server's?)";
  if (!readJson(textOf(*plainText), true))
    return "the deciphered reply is not a JSON object or array";
  return "";
}

}  // namespace vantrel::app
