/*
 * Sends a named request as a POST whose enciphered parameters travel in the URL query, and
 * deciphers the reply. Each outcome reaches the completion handler as either a value or a message,
 * never both. For each request sent, a NetManager made with its address answers the connection's
 * authentication challenges.
 */
#include "net/net_manager.h"

#include <memory>
#include <utility>

#include "net/envelope.h"
#include "platform/platform.h"
#include "platform/queue.h"
#include "store/data_manager.h"
#include "store/utilities.h"

namespace vantrel {

namespace {

constexpr char kApplicationName[] = "Vantrel Pro";

// An empty handler is allowed; the outcome is then dropped.
void report(const RequestCompletion& completeHandler, std::optional<Value> result,
            std::optional<std::string> message) {
  if (completeHandler) completeHandler(std::move(result), std::move(message));
}

}  // namespace

std::string NetManager::baseAddress() {
  // The final slash lets a name be appended directly, and makes the prefix test in
  // didReceiveChallenge match whole host and path parts.
  return "https://" + platform().config().serverHost + "/adc/";
}

Dictionary NetManager::standardParameters() {
  return {
      {"app_name", Value(kApplicationName)},
      {"uid", Value(DataManager::uid())},
      {"model", Value(DataManager::model())},
      {"language", Value(DataManager::language())},
      {"app_ver", Value(DataManager::appVersion())},
      {"ver", DataManager::reqVersion()},
      {"sign", Value(Utilities::md5Str(DataManager::uid() + platform().config().signatureSalt))},
  };
}

// Callers see "request error" for every failure; the more exact message of httpsAsyncRequest is
// dropped here.
void NetManager::requestWithName(const std::string& name, RequestCompletion completeHandler) {
  const std::string address = baseAddress() + name;
  httpsAsyncRequest(address, standardParameters(),
                    [completeHandler = std::move(completeHandler)](std::optional<Value> result,
                                                                   std::optional<std::string>) {
                      if (result)
                        report(completeHandler, std::move(result), std::nullopt);
                      else
                        report(completeHandler, std::nullopt, "request error");
                    });
}

void NetManager::httpsAsyncRequest(const std::string& address, Dictionary data,
                                   RequestCompletion completeHandler) {
  // One copy serves both directions: it enciphers the request, then moves into the completion, so
  // the reply is deciphered under the same key even if the configuration changes.
  std::string payloadKey = platform().config().payloadKey;
  std::optional<std::string> key = encodeKeyParameter(Value(std::move(data)), payloadKey);
  if (!key) {
    // Here the handler runs before this method returns, not later as for a sent request.
    report(completeHandler, std::nullopt, "json param error");
    return;
  }

  HttpRequest request;
  request.method = "POST";
  // The key is already percent-encoded; encoding it again would turn %0D into %250D.
  request.url = address + "?key=" + *key;
  request.timeoutSeconds = 15;
  request.ignoreLocalCache = true;
  platform().httpsClient().send(
      std::move(request), std::make_shared<NetManager>(address), Queue::current(),
      [completeHandler = std::move(completeHandler),
       payloadKey = std::move(payloadKey)](HttpResponse response) {
        // A transport error goes first and passes on its own message. Any status but 200 is a
        // failure, even with a body.
        if (response.transportError) {
          report(completeHandler, std::nullopt, std::move(response.transportError));
        } else if (response.statusCode == 200 && response.body) {
          std::optional<Value> reply = decodeReplyBody(*response.body, payloadKey);
          if (reply)
            report(completeHandler, std::move(reply), std::nullopt);
          else
            report(completeHandler, std::nullopt, "json serialization error");
        } else {
          report(completeHandler, std::nullopt, "response error or data nil");
        }
      });
}

NetManager::NetManager(std::string path) : path_(std::move(path)), baseAddress_(baseAddress()) {}

void NetManager::didReceiveChallenge(
    const AuthenticationChallenge& challenge,
    const std::function<void(ChallengeDisposition)>& completionHandler) {
  // Only server-trust challenges for addresses under the base address are decided here; the
  // platform handles the rest.
  if (challenge.method != AuthenticationChallenge::Method::ServerTrust ||
      !path_.starts_with(baseAddress_)) {
    completionHandler(ChallengeDisposition::PerformDefaultHandling);
    return;
  }
  // A challenge without a trust object counts as untrusted and cancels the connection.
  const bool trusted = challenge.serverTrust && challenge.serverTrust->evaluate();
  completionHandler(trusted ? ChallengeDisposition::UseCredential
                            : ChallengeDisposition::CancelChallenge);
}

}  // namespace vantrel
