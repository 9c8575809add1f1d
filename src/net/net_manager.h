#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/https_client.h"
#include "platform/value.h"

namespace vantrel {

// The completion of a request: the decoded JSON reply (an object or an array) and no message,
// or no result and a short failure text. Exactly one of the two is set.
using RequestCompletion =
    std::function<void(std::optional<Value> result, std::optional<std::string> message)>;
// The completion of a service call that reports only a reply that arrived.
using ReplyCompletion = std::function<void(const Value& reply)>;

// The request layer of the server protocol, and the per-request delegate of the HTTPS session.
//
// The class-level operations are stateless and may be called from any thread; they reach the
// configuration, the client identity and the HTTPS client through platform(). A completion runs
// on the queue that was current on the calling thread when the request started (Queue::current();
// on a queue of the HTTPS client's own when there was none), exactly once, except for
// "json param error", which runs before the starting call returns. A null completion is not
// called. Nothing is retried, cached or logged; the payload key and the salt never leave the
// envelope.
//
// Failure messages of httpsAsyncRequest:
//   "json param error"             the parameters cannot be written as JSON; nothing is sent
//   the transport error's text     no connection, time-out, TLS failure, cancelled challenge
//   "response error or data nil"   a status code other than 200, or no body
//   "json serialization error"     the body does not decode to a JSON object or array
class NetManager : public SessionDelegate {
 public:
  // "https://" + the configured server host + "/adc/".
  static std::string baseAddress();

  // The parameters of every request, each taken afresh from the client identity: "app_name",
  // "uid", "model", "language", "app_ver", "ver" and "sign" (the middle 16 hexadecimal digits of
  // the MD5 of the client identifier followed by the signature salt).
  static Dictionary standardParameters();

  // Sends the seven standard parameters (application name, client identity and context, and the
  // signature) to the service `name` (appended to the base address as it is). Any failure
  // reaches the completion as (nothing, "request error").
  static void requestWithName(const std::string& name, RequestCompletion completeHandler);
  // POSTs the parameters, enciphered, as the query parameter "key" of `address` and reports the
  // decoded reply or one of the failure messages above.
  static void httpsAsyncRequest(const std::string& address, Dictionary data,
                                RequestCompletion completeHandler);

  // The service calls. The first three call their completion only with a reply that arrived;
  // a failed call reports nothing. requestUpInfoDatas also reports failure, as "request error".
  static void requestAdsDatas(ReplyCompletion completeHandler);       // "listAds"
  static void requestSafariDatas(ReplyCompletion completeHandler);    // "listAafari"
  static void requestTryDatas(ReplyCompletion completeHandler);       // "tryOnce"
  static void requestUpInfoDatas(RequestCompletion completeHandler);  // "getUpInfo"

  // The delegate of one request to `path`, the service address without the query. The base
  // address is taken here, on the thread that starts the request: the challenge comes on an I/O
  // thread, which must not read the configuration while the application may change it.
  explicit NetManager(std::string path);

  const std::string& path() const { return path_; }

  // A server-trust challenge of a request under the base address is answered by the standard
  // evaluation of the trust: UseCredential when it holds, CancelChallenge when not. Any other
  // challenge gets the default handling. Called on one of the HTTPS client's I/O threads.
  void didReceiveChallenge(
      const AuthenticationChallenge& challenge,
      const std::function<void(ChallengeDisposition)>& completionHandler) override;

 private:
  const std::string path_;
  const std::string baseAddress_;
};

}  // namespace vantrel
