#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "platform/host/trust_store.h"
#include "platform/https_client.h"

namespace vantrel {

// What one request may take, whatever the server sends. The defaults are the application's.
struct TransferLimits {
  // A reply body longer than this fails the request instead of being received whole. 64 MiB is
  // far above the largest real reply and bounds what decoding one may cost.
  std::size_t maxReplyBytes = std::size_t{64} << 20;
  // However steadily bytes arrive, a request still running after this long (redirects included)
  // fails as timed out.
  double overallSeconds = 300;
};

// The host's HTTPS client over libcurl (OpenSSL backend).
//
// Every request gets a connection and a TLS session of its own (no reuse, no session
// resumption), so that each request's delegate is asked about the server's trust. The chain is
// verified against the system's trusted CAs (`systemCas`; nothing: where libcurl takes them from)
// and, when given, the certificates of `extraCaFile` in addition; the leaf must match the
// request's host name (or IP address). Nothing turns this off: a delegate answering
// UseCredential is obeyed only when the standard evaluation succeeded. The CAs are read at the
// first request (the system's bundle only once a chain needs it, see TrustStore).
//
// The delegate's didReceiveChallenge runs on the client's I/O thread and must call its
// completion handler before returning; a challenge left unanswered counts as cancelled.
//
// Only "https" addresses are sent. A redirect (301, 302, 303, 307 or 308 with a Location) is
// followed, at most 5 in a row, only to another "https" address, on a new connection that is
// verified, and shown to the delegate, like the first; 301 and 302 turn a POST into a GET, 303
// turns any method into a GET, as browsers do. A redirect to any other scheme, plain "http"
// included, fails the request.
//
// The request's time-out is an idle time-out: the request fails when no byte of the reply has
// arrived for that long. TransferLimits cap the whole request's time and the body's size.
//
// A request that completed an HTTP exchange has its status code and a body (possibly empty); a
// failed transport has a human-readable `transportError` ("The request timed out.", "Could not
// connect to the server.", "An SSL error has occurred and a secure connection to the server
// cannot be made.", "cancelled" for a cancelled challenge, a reply beyond the size limit, a
// refused or endless redirect, a reply that is not HTTP, ...).
//
// Thread-safe. All I/O runs on one thread of the client's own. A completion is posted to the
// delegate queue given to send(), which must outlive the request, or to a serial queue of the
// client's own when that is null. Destroying the client cancels the requests in flight: their
// completions are destroyed without being called, and none is posted after the destructor has
// returned (completions already posted to the client's own queue run before it returns, so a
// completion on that queue must not destroy the client). An extra CA file that cannot be read
// fails every request as an SSL error.
//
// The I/O thread starts at the first request (or start()) and has libcurl loaded into the process
// (curl_library.h); should libcurl not load, every request fails, saying why. Then, when given,
// it runs `beforeFirstTransfer` (a wait for a server still starting, say) before any transfer
// starts; it is told to stop (and should return soon) when the client is destroyed meanwhile.
// Destroying the client waits for neither.
class CurlHttpsClient : public HttpsClient {
 public:
  using BeforeFirstTransfer = std::function<void(std::stop_token)>;

  explicit CurlHttpsClient(std::optional<std::filesystem::path> extraCaFile,
                           TransferLimits limits = {},
                           std::optional<SystemCaLocations> systemCas = std::nullopt,
                           BeforeFirstTransfer beforeFirstTransfer = {});
  ~CurlHttpsClient() override;
  CurlHttpsClient(const CurlHttpsClient&) = delete;
  CurlHttpsClient& operator=(const CurlHttpsClient&) = delete;

  void send(HttpRequest request, std::shared_ptr<SessionDelegate> delegate, Queue* delegateQueue,
            std::function<void(HttpResponse)> completion) override;

  // Starts the I/O thread now rather than at the first request, for a caller that knows a
  // request will come: it is waiting for libcurl when the request arrives instead of starting
  // then. A thread started while the library loads waits for the dynamic loader's lock, which
  // the load holds, so start() before the load begins (startLoadingCurlLibrary) gains most.
  void start();

 private:
  class Engine;
  Engine& engine();
  const std::optional<std::filesystem::path> extraCaFile_;
  const TransferLimits limits_;
  const std::optional<SystemCaLocations> systemCas_;
  BeforeFirstTransfer beforeFirstTransfer_;
  std::mutex mutex_;
  // Made by the first send().
  std::unique_ptr<Engine> engine_;
};

}  // namespace vantrel
