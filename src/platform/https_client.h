#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vantrel {

class Queue;

// The server's certificate chain as presented in a TLS handshake.
class ServerTrust {
 public:
  virtual ~ServerTrust() = default;
  // The platform's standard evaluation: the chain leads to a trusted root and the leaf is valid
  // for the host name.
  virtual bool evaluate() const = 0;
  // Why the evaluation fails, in words ("unable to get local issuer certificate", "the
  // certificate is not valid for the host"); empty when it holds or the platform does not say.
  virtual std::string failureReason() const { return ""; }
};

struct AuthenticationChallenge {
  enum class Method { ServerTrust, Other };
  Method method = Method::ServerTrust;
  std::string host;
  // Set for server-trust challenges; valid for the duration of the call only.
  const ServerTrust* serverTrust = nullptr;
};

enum class ChallengeDisposition {
  UseCredential,           // accept the server trust that was evaluated
  PerformDefaultHandling,  // let the platform decide by its standard evaluation
  CancelChallenge,         // fail the request
};

// The per-request session delegate. Called on one of the client's I/O threads, which may be in a
// handshake while the main thread tears the application and its platform down: it must not reach
// platform() or anything else the main thread owns; what it needs, it takes when it is made.
class SessionDelegate {
 public:
  virtual ~SessionDelegate() = default;
  virtual void didReceiveChallenge(
      const AuthenticationChallenge& challenge,
      const std::function<void(ChallengeDisposition)>& completionHandler) = 0;
};

struct HttpRequest {
  std::string method = "POST";
  std::string url;  // full address, query included
  // The idle time-out: the request fails when no byte arrives for this long (0: none).
  double timeoutSeconds = 15;
  bool ignoreLocalCache = true;  // always load from the server
};

struct HttpResponse {
  // Set when the transport failed (no connection, time-out, TLS failure, cancelled challenge):
  // the error's localized description.
  std::optional<std::string> transportError;
  long statusCode = 0;
  // The body as received; nothing when the transport delivered none.
  std::optional<std::string> body;
};

// An HTTPS client with full certificate-chain and host-name verification, which nothing turns
// off. Safe for concurrent access. I/O runs on threads of the client's own.
class HttpsClient {
 public:
  virtual ~HttpsClient() = default;
  // Sends the request. The delegate is kept alive and asked about the server's trust; the
  // completion runs once, posted to `delegateQueue`, or on a serial queue of the client's own
  // when that is null, unless the client is destroyed first: requests still in flight then end
  // without calling theirs.
  virtual void send(HttpRequest request, std::shared_ptr<SessionDelegate> delegate,
                    Queue* delegateQueue, std::function<void(HttpResponse)> completion) = 0;
};

}  // namespace vantrel
