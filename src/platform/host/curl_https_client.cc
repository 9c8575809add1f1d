#include "platform/host/curl_https_client.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/host/curl_library.h"
#include "platform/host/processor_placement.h"
#include "platform/host/trust_store.h"
#include "platform/serial_worker.h"

namespace vantrel {

namespace {

constexpr const char* kTimedOut = "The request timed out.";
constexpr const char* kCannotConnect = "Could not connect to the server.";
constexpr const char* kHostNotFound = "A server with the specified hostname could not be found.";
constexpr const char* kSecureConnectionFailed =
    "An SSL error has occurred and a secure connection to the server cannot be made.";
constexpr const char* kConnectionLost = "The network connection was lost.";
constexpr const char* kUnsupportedUrl = "unsupported URL";
constexpr const char* kCancelled = "cancelled";
constexpr const char* kNotHttp = "The server's reply is not valid HTTP.";
constexpr const char* kTooManyRedirects = "The server redirected the request too many times.";
constexpr const char* kRedirectNotHttps =
    "The server redirected the request to an address that is not https; it was not followed.";
constexpr const char* kOutOfMemory = "There is not enough memory to receive the reply.";

constexpr int kMaxRedirects = 5;

using SteadyClock = std::chrono::steady_clock;

std::string replyTooLarge(std::size_t limit) {
  return "The server's reply is larger than the limit of " + std::to_string(limit) + " bytes.";
}

std::string interimStatusThenBody(long status) {
  return "The server answered with the interim status " + std::to_string(status) +
         " and then sent a body instead of a final status.";
}

// The status code of an HTTP status line ("HTTP/1.1 200 OK"), 0 for any other header line.
long statusOfLine(std::string_view line) {
  if (!line.starts_with("HTTP/")) return 0;
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos || line.size() < space + 4) return 0;
  long status = 0;
  for (char c : line.substr(space + 1, 3)) {
    if (c < '0' || c > '9') return 0;
    status = status * 10 + (c - '0');
  }
  return status;
}

bool isFollowedRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Handles exist only once the library is loaded.
const CurlLibrary& curl() {
  // The result is used directly, so this may be called only after run() has loaded the library: on
  // the I/O thread past that point, or elsewhere once multi_ has been seen non-null.
  std::string unused;
  return *loadCurlLibrary(unused);
}

// unique_ptr calls no deleter for a null handle, so a Transfer that never reached start() can be
// destroyed even when libcurl could not be loaded.
struct EasyDeleter {
  void operator()(CURL* easy) const { curl().easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl().slist_free_all(list); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl().url_cleanup(url); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

bool isIpAddress(const std::string& host) {
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
         inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// The host of an https address without IPv6 brackets; nothing for any other address.
std::optional<std::string> httpsHost(const std::string& url) {
  UrlHandle handle(curl().url());
  // Without flags curl guesses no scheme, so an address such as "example.com" gives no host here
  // and is not taken for http.
  if (!handle || curl().url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
    return std::nullopt;
  char* scheme = nullptr;
  char* host = nullptr;
  std::optional<std::string> result;
  if (curl().url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl().url_get(handle.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      std::string(scheme) == "https") {
    std::string text(host);
    // `[::1]` becomes `::1`, the form that inet_pton in isIpAddress accepts.
    if (text.size() > 2 && text.front() == '[' && text.back() == ']')
      text = text.substr(1, text.size() - 2);
    result = text;
  }
  curl().free(scheme);
  curl().free(host);
  return result;
}

// OpenSSL fetches the implementations of every cipher, digest and group a TLS context may use
// when the first one is made, which takes about a millisecond; the contexts made after it find
// them cached.
void prepareTlsTables() {
  SSL_CTX_free(SSL_CTX_new(TLS_client_method()));
}

// The chain in one handshake, evaluated once against the context's trust store and the host.
class ChainTrust : public ServerTrust {
 public:
  ChainTrust(X509_STORE_CTX* context, TrustStore& store, const std::string& host) {
    chainValid_ = store.verify(context);
    X509* leaf = X509_STORE_CTX_get0_cert(context);
    if (leaf != nullptr) {
      // An IP address must match an IP entry of the certificate, a name one of its names. Both
      // calls can also return a negative value for an internal error, hence the comparison with 1.
      hostValid_ = isIpAddress(host)
                       ? X509_check_ip_asc(leaf, host.c_str(), 0) == 1
                       : X509_check_host(leaf, host.data(), host.size(), 0, nullptr) == 1;
    }
    // A chain that is valid but belongs to another host has no error of its own, so one is
    // recorded here. An error from the chain itself takes precedence and is kept.
    if (chainValid_ && !hostValid_) X509_STORE_CTX_set_error(context, X509_V_ERR_HOSTNAME_MISMATCH);
    if (!chainValid_)
      reason_ = X509_verify_cert_error_string(X509_STORE_CTX_get_error(context));
    else if (!hostValid_)
      reason_ = "the certificate is not valid for " + host;
  }
  bool evaluate() const override { return chainValid_ && hostValid_; }
  std::string failureReason() const override { return reason_; }

 private:
  bool chainValid_ = false;
  bool hostValid_ = false;
  std::string reason_;
};

// Maps groups of libcurl codes to fixed texts. finish() looks at the transfer's own flags before
// it comes here, because libcurl reports a stop by one of the callbacks merely as a write or TLS
// error.
std::string describeFailure(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return kTimedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
      return kHostNotFound;
    case CURLE_COULDNT_CONNECT:
      return kCannotConnect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
      return kSecureConnectionFailed;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
      return kConnectionLost;
    // The address was checked before sending; these come from what the server sent.
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
      return kNotHttp;
    case CURLE_URL_MALFORMAT:
      return kUnsupportedUrl;
    default:
      return curl().easy_strerror(code);
  }
}

}  // namespace

class CurlHttpsClient::Engine {
 public:
  Engine(std::optional<std::filesystem::path> extraCaFile, TransferLimits limits,
         std::optional<SystemCaLocations> systemCas, BeforeFirstTransfer beforeFirstTransfer);
  ~Engine();
  void submit(HttpRequest request, std::shared_ptr<SessionDelegate> delegate, Queue* queue,
              std::function<void(HttpResponse)> completion);

 private:
  // One request from submit() to its completion, redirects included. It is passed on by unique_ptr
  // and must keep its address, because curl and OpenSSL hold plain pointers to it during the
  // transfer.
  struct Transfer {
    HttpRequest request;
    std::string host;
    std::shared_ptr<SessionDelegate> delegate;
    Queue* queue = nullptr;
    std::function<void(HttpResponse)> completion;
    Engine* engine = nullptr;
    EasyHandle easy;
    HeaderList headers;
    std::string body;
    bool challengeCancelled = false;
    bool tooLarge = false;
    bool outOfMemory = false;
    // The status of an interim (1xx) answer not yet followed by a final status line.
    long interimStatus = 0;
    int redirects = 0;
    // Set once in submit(), so the overall cap also covers the wait for the library and all
    // redirects.
    SteadyClock::time_point started;
    // Renewed by start() and by each piece of header or body that arrives, so the idle time-out
    // also bounds the wait for the first header.
    SteadyClock::time_point lastActivity;
  };

  // The callbacks from C code catch everything: no exception may unwind through curl or OpenSSL.
  static size_t receive(char* data, size_t size, size_t count, void* transfer);
  static size_t receiveHeader(char* data, size_t size, size_t count, void* transfer);
  static CURLcode prepareTls(CURL* easy, void* sslContext, void* transfer);
  static int verifyChain(X509_STORE_CTX* context, void* transfer);

  void run();
  void start(std::unique_ptr<Transfer> transfer);
  void finish(CURL* easy, CURLcode code);
  // Starts the redirected request when `transfer`'s reply is a redirect to follow; false when the
  // reply is to be delivered as it is. Fails the request for a redirect that is refused.
  bool redirect(std::unique_ptr<Transfer>& transfer, long status);
  // Fails the transfers that have been idle for their time-out or have run out of overall time.
  void expireOverdue();
  // How long the I/O thread may wait for sockets before a transfer falls due.
  int pollMilliseconds() const;
  SteadyClock::time_point deadline(const Transfer& transfer) const;
  void abandon(std::map<CURL*, std::unique_ptr<Transfer>>::iterator active, std::string message);
  void deliver(Transfer& transfer, HttpResponse response);
  void fail(Transfer& transfer, std::string message);
  // The CAs trusted for every connection, built once, on the I/O thread; null when the extra CA
  // file cannot be read.
  TrustStore* trustStore(CURL* easy);

  const std::optional<std::filesystem::path> extraCaFile_;
  const TransferLimits limits_;
  // Nothing: where curl would take the system's CAs from.
  const std::optional<SystemCaLocations> systemCas_;
  const BeforeFirstTransfer beforeFirstTransfer_;
  // Requested by the destructor: ends the waits before the first transfer.
  std::stop_source stop_;
  // Only touched on the I/O thread.
  std::unique_ptr<TrustStore> trustStore_;
  // Separate from the pointer, so that a failed build is remembered and not tried again for each
  // request.
  bool trustStoreBuilt_ = false;

  // Declared before the I/O state, so that it outlives the I/O thread.
  SerialWorker ownQueue_;
  // Guards multi_, unavailable_, incoming_ and stopping_. The I/O thread reads multi_ without it,
  // being the only one that writes it.
  std::mutex mutex_;
  // Set by the I/O thread once libcurl is loaded; null until then, and for good when it cannot be
  // (then `unavailable_` says why and every request fails with it).
  CURLM* multi_ = nullptr;
  std::string unavailable_;
  std::vector<std::unique_ptr<Transfer>> incoming_;
  bool stopping_ = false;
  // Only touched on the I/O thread.
  std::map<CURL*, std::unique_ptr<Transfer>> active_;
  std::thread thread_;
};

CurlHttpsClient::Engine::Engine(std::optional<std::filesystem::path> extraCaFile,
                                TransferLimits limits, std::optional<SystemCaLocations> systemCas,
                                BeforeFirstTransfer beforeFirstTransfer)
    : extraCaFile_(std::move(extraCaFile)),
      limits_(limits),
      systemCas_(std::move(systemCas)),
      beforeFirstTransfer_(std::move(beforeFirstTransfer)) {
  thread_ = std::thread([this] { run(); });
  // Beside its starter, which goes on meanwhile (with the platform's start, say).
  moveOffThisProcessor(thread_);
}

CurlHttpsClient::Engine::~Engine() {
  stop_.request_stop();
  CURLM* multi = nullptr;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    multi = multi_;
  }
  if (multi != nullptr) curl().multi_wakeup(multi);
  thread_.join();
  if (multi_ != nullptr) curl().multi_cleanup(multi_);
}

void CurlHttpsClient::Engine::submit(HttpRequest request, std::shared_ptr<SessionDelegate> delegate,
                                     Queue* queue, std::function<void(HttpResponse)> completion) {
  auto transfer = std::make_unique<Transfer>();
  transfer->request = std::move(request);
  transfer->delegate = std::move(delegate);
  transfer->queue = queue;
  transfer->completion = std::move(completion);
  transfer->engine = this;
  transfer->started = SteadyClock::now();
  CURLM* multi = nullptr;
  std::string unavailable;
  {
    std::lock_guard lock(mutex_);
    unavailable = unavailable_;
    // Checked and queued under one lock: a request either sees unavailable_ or is in incoming_
    // before run() swaps that list out to fail it, so none is left behind. `transfer` is moved
    // from only when queued, so the failure branch below can still use it.
    if (unavailable.empty()) incoming_.push_back(std::move(transfer));
    // Until the I/O thread is ready, it takes what has arrived by itself.
    multi = multi_;
  }
  if (!unavailable.empty())
    fail(*transfer, std::move(unavailable));
  else if (multi != nullptr)
    curl().multi_wakeup(multi);
}

void CurlHttpsClient::Engine::run() {
  // Loading libcurl takes milliseconds, which the caller's thread goes on without; should the
  // client be destroyed meanwhile, this thread ends without waiting for the rest of the load.
  // The first connection's TLS context is cheaper for what is prepared meanwhile.
  prepareTlsTables();
  std::string why;
  const CurlLibrary* library = awaitCurlLibrary(stop_.get_token(), why);
  if (library != nullptr && beforeFirstTransfer_) beforeFirstTransfer_(stop_.get_token());
  if (stop_.stop_requested()) return;
  CURLM* multi = library != nullptr ? library->multi_init() : nullptr;
  if (multi == nullptr) {
    const std::string unavailable =
        "The HTTPS client cannot work: " +
        (why.empty() ? std::string("libcurl made no transfer set") : why) + ".";
    std::vector<std::unique_ptr<Transfer>> waiting;
    {
      std::lock_guard lock(mutex_);
      unavailable_ = unavailable;
      waiting.swap(incoming_);
    }
    for (auto& transfer : waiting) fail(*transfer, unavailable);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    multi_ = multi;
  }
  for (;;) {
    std::vector<std::unique_ptr<Transfer>> arrived;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
      arrived.swap(incoming_);
    }
    for (auto& transfer : arrived) start(std::move(transfer));
    int running = 0;
    curl().multi_perform(multi_, &running);
    int left = 0;
    while (CURLMsg* message = curl().multi_info_read(multi_, &left)) {
      if (message->msg == CURLMSG_DONE) finish(message->easy_handle, message->data.result);
    }
    expireOverdue();
    curl().multi_poll(multi_, nullptr, 0, pollMilliseconds(), nullptr);
  }
  // Cancelled by the destructor: the completions go without being called.
  for (auto& [easy, transfer] : active_) curl().multi_remove_handle(multi_, easy);
  active_.clear();
}

void CurlHttpsClient::Engine::start(std::unique_ptr<Transfer> transfer) {
  std::optional<std::string> host = httpsHost(transfer->request.url);
  EasyHandle easy(curl().easy_init());
  if (!host || !easy) {
    fail(*transfer, host ? describeFailure(CURLE_OUT_OF_MEMORY) : kUnsupportedUrl);
    return;
  }
  transfer->host = *host;
  transfer->lastActivity = SteadyClock::now();
  CURL* handle = easy.get();
  const HttpRequest& request = transfer->request;
  curl().easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  curl().easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
  // redirect() follows instead, so that each hop is counted, checked to be https and given its own
  // challenge.
  curl().easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl().easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl().easy_setopt(handle, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
  curl().easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl().easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  // A fresh connection and TLS session for each request, so that its delegate sees the chain.
  curl().easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);
  curl().easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
  curl().easy_setopt(handle, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  // The connection gets the engine's trust store (the system's CAs and the extra one), made
  // once: reading the system bundle for each connection would cost more than the handshake.
  if (trustStore(handle) == nullptr) {
    fail(*transfer, describeFailure(CURLE_SSL_CACERT_BADFILE));
    return;
  }
  // Clears curl's default CA paths, so that it does not load them into a store that prepareTls
  // replaces anyway.
  curl().easy_setopt(handle, CURLOPT_CAINFO, nullptr);
  curl().easy_setopt(handle, CURLOPT_CAPATH, nullptr);
  curl().easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &Engine::prepareTls);
  curl().easy_setopt(handle, CURLOPT_SSL_CTX_DATA, transfer.get());
  // No time-out of curl's, which would limit the whole transfer: expireOverdue applies the idle
  // time-out and the overall cap.
  curl().easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Engine::receive);
  // The plain pointer stays good when the unique_ptr moves into active_ below, as the object
  // itself does not move.
  curl().easy_setopt(handle, CURLOPT_WRITEDATA, transfer.get());
  curl().easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Engine::receiveHeader);
  curl().easy_setopt(handle, CURLOPT_HEADERDATA, transfer.get());
  curl().easy_setopt(handle, CURLOPT_PRIVATE, transfer.get());

  curl_slist* headers = nullptr;
  if (request.method == "POST") {
    curl().easy_setopt(handle, CURLOPT_POST, 1L);
    // With an explicit empty body curl does not turn to its read callback, which is standard input
    // by default, for data.
    curl().easy_setopt(handle, CURLOPT_POSTFIELDS, "");
    curl().easy_setopt(handle, CURLOPT_POSTFIELDSIZE, 0L);
    // An empty POST carries no form content type.
    headers = curl().slist_append(headers, "Content-Type:");
  } else if (request.method == "GET") {
    curl().easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  } else {
    curl().easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.ignoreLocalCache) headers = curl().slist_append(headers, "Cache-Control: no-cache");
  // curl keeps only a pointer to the list, so the Transfer has to own it for as long as the handle
  // may use it.
  transfer->headers.reset(headers);
  curl().easy_setopt(handle, CURLOPT_HTTPHEADER, headers);

  transfer->easy = std::move(easy);
  if (curl().multi_add_handle(multi_, handle) != CURLM_OK) {
    fail(*transfer, describeFailure(CURLE_FAILED_INIT));
    return;
  }
  active_.emplace(handle, std::move(transfer));
}

// The transfer leaves active_ and the set first. From then on this function owns it, and it is
// freed on return unless a redirect takes it over.
void CurlHttpsClient::Engine::finish(CURL* easy, CURLcode code) {
  auto found = active_.find(easy);
  if (found == active_.end()) return;
  std::unique_ptr<Transfer> transfer = std::move(found->second);
  active_.erase(found);
  curl().multi_remove_handle(multi_, easy);

  HttpResponse response;
  if (code == CURLE_OK) {
    curl().easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response.statusCode);
    // After a true result `transfer` may be empty, having moved into start(), and the outcome is
    // no longer this function's to deliver.
    if (redirect(transfer, response.statusCode)) return;
    response.body = std::move(transfer->body);
  } else if (transfer->challengeCancelled) {
    response.transportError = kCancelled;
  } else if (transfer->tooLarge) {
    response.transportError = replyTooLarge(limits_.maxReplyBytes);
  } else if (transfer->outOfMemory) {
    response.transportError = kOutOfMemory;
  } else if (transfer->interimStatus != 0 &&
             (code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_WEIRD_SERVER_REPLY)) {
    response.transportError = interimStatusThenBody(transfer->interimStatus);
  } else {
    response.transportError = describeFailure(code);
  }
  deliver(*transfer, std::move(response));
}

bool CurlHttpsClient::Engine::redirect(std::unique_ptr<Transfer>& transfer, long status) {
  if (!isFollowedRedirect(status)) return false;
  char* location = nullptr;
  // The Location resolved against the request's address; null when there is none.
  curl().easy_getinfo(transfer->easy.get(), CURLINFO_REDIRECT_URL, &location);
  // A redirect status without a Location is delivered as an ordinary reply.
  if (location == nullptr) return false;
  // Five hops are followed; a sixth redirect fails the request.
  if (transfer->redirects == kMaxRedirects) {
    fail(*transfer, kTooManyRedirects);
    return true;
  }
  if (!httpsHost(location)) {
    fail(*transfer, kRedirectNotHttps);
    return true;
  }
  HttpRequest& request = transfer->request;
  // Copied before the handle is reset below, because the string behind `location` belongs to that
  // handle.
  request.url = location;
  // 303 turns any method into GET, 301 and 302 do so only for POST, and 307 and 308 keep the
  // method.
  if (status == 303 || ((status == 301 || status == 302) && request.method == "POST"))
    request.method = "GET";
  ++transfer->redirects;
  // What the redirect itself sent must neither precede the final body nor count against
  // maxReplyBytes.
  transfer->body.clear();
  transfer->interimStatus = 0;
  // finish() has already taken the handle out of the set, so it may be freed. It goes before the
  // header list that it points to.
  transfer->easy.reset();
  transfer->headers.reset();
  start(std::move(transfer));
  return true;
}

SteadyClock::time_point CurlHttpsClient::Engine::deadline(const Transfer& transfer) const {
  using Seconds = std::chrono::duration<double>;
  // The bound of 1e9 seconds keeps the conversion in range: in nanoseconds that is 1e18, and a
  // signed 64-bit count holds about 9.2e18.
  auto deadline = transfer.started + std::chrono::duration_cast<SteadyClock::duration>(
                                         Seconds(std::min(limits_.overallSeconds, 1e9)));
  // Zero or less means no idle limit. With a cap of 60 s, a time-out of 10 s and the last activity
  // at 55 s, the cap wins, as 60 comes before 65.
  if (transfer.request.timeoutSeconds > 0) {
    deadline = std::min(deadline, transfer.lastActivity +
                                      std::chrono::duration_cast<SteadyClock::duration>(
                                          Seconds(std::min(transfer.request.timeoutSeconds, 1e9))));
  }
  return deadline;
}

void CurlHttpsClient::Engine::expireOverdue() {
  const SteadyClock::time_point now = SteadyClock::now();
  for (auto it = active_.begin(); it != active_.end();) {
    // Taken first, as abandon() erases `it`; a map's other iterators survive that.
    auto next = std::next(it);
    if (deadline(*it->second) <= now) abandon(it, kTimedOut);
    it = next;
  }
}

int CurlHttpsClient::Engine::pollMilliseconds() const {
  constexpr int kLongest = 1000;
  auto wait = std::chrono::milliseconds(kLongest);
  const SteadyClock::time_point now = SteadyClock::now();
  for (const auto& [easy, transfer] : active_) {
    // Rounded up, so that the transfer is due when the wait ends.
    wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(deadline(*transfer) - now));
  }
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, wait.count()));
}

void CurlHttpsClient::Engine::abandon(std::map<CURL*, std::unique_ptr<Transfer>>::iterator active,
                                      std::string message) {
  // Held here until the function returns, because the set must let go of the easy handle before it
  // is freed. The map entry stays until its key has been used for that.
  std::unique_ptr<Transfer> transfer = std::move(active->second);
  curl().multi_remove_handle(multi_, active->first);
  active_.erase(active);
  fail(*transfer, std::move(message));
}

// A caller's queue is held by plain pointer and must still exist when the outcome is posted;
// without one, the engine's own queue is used. The completion is moved out, so a transfer may be
// delivered only once.
void CurlHttpsClient::Engine::deliver(Transfer& transfer, HttpResponse response) {
  Queue& queue = transfer.queue != nullptr ? *transfer.queue : ownQueue_;
  queue.post([completion = std::move(transfer.completion), response = std::move(response)] {
    if (completion) completion(response);
  });
}

void CurlHttpsClient::Engine::fail(Transfer& transfer, std::string message) {
  HttpResponse response;
  response.transportError = std::move(message);
  deliver(transfer, std::move(response));
}

size_t CurlHttpsClient::Engine::receive(char* data, size_t size, size_t count,
                                        void* transferPointer) {
  auto* transfer = static_cast<Transfer*>(transferPointer);
  const size_t length = size * count;
  transfer->lastActivity = SteadyClock::now();
  // Returning anything but `length` ends the transfer as a write error.
  if (length > transfer->engine->limits_.maxReplyBytes - transfer->body.size()) {
    // The body never grows past the limit, so the subtraction above cannot wrap, while adding
    // `length` to the size might. With a limit of 100 and 90 bytes held, 10 more fit and 11 end
    // the transfer.
    transfer->tooLarge = true;
    return 0;
  }
  try {
    transfer->body.append(data, length);
  } catch (...) {
    transfer->outOfMemory = true;
    return 0;
  }
  return length;
}

size_t CurlHttpsClient::Engine::receiveHeader(char* data, size_t size, size_t count,
                                              void* transferPointer) {
  auto* transfer = static_cast<Transfer*>(transferPointer);
  transfer->lastActivity = SteadyClock::now();
  // A final status clears the mark and other header lines leave it alone, so it is set only while
  // the latest status line was a 1xx.
  if (const long status = statusOfLine(std::string_view(data, size * count)); status != 0)
    transfer->interimStatus = status >= 100 && status < 200 ? status : 0;
  return size * count;
}

TrustStore* CurlHttpsClient::Engine::trustStore(CURL* easy) {
  if (trustStoreBuilt_) return trustStore_.get();
  trustStoreBuilt_ = true;
  SystemCaLocations system;
  if (systemCas_) {
    system = *systemCas_;
  } else {
    char* bundle = nullptr;
    char* folder = nullptr;
    curl().easy_getinfo(easy, CURLINFO_CAINFO, &bundle);
    curl().easy_getinfo(easy, CURLINFO_CAPATH, &folder);
    if (bundle != nullptr) system.bundle = bundle;
    if (folder != nullptr) system.folder = folder;
  }
  trustStore_ = TrustStore::create(system, extraCaFile_);
  return trustStore_.get();
}

CURLcode CurlHttpsClient::Engine::prepareTls(CURL*, void* sslContext, void* transferPointer) {
  auto* transfer = static_cast<Transfer*>(transferPointer);
  auto* context = static_cast<SSL_CTX*>(sslContext);
  TrustStore* trust = transfer->engine->trustStore_.get();
  if (trust == nullptr) return CURLE_SSL_CACERT_BADFILE;
  // set1 takes a further reference, so the store shared by all connections survives when this
  // context is freed.
  SSL_CTX_set1_cert_store(context, trust->store());
  // From here verifyChain stands in for OpenSSL's own chain verification, so it has to do that
  // work itself, through ChainTrust.
  SSL_CTX_set_cert_verify_callback(context, &Engine::verifyChain, transfer);
  return CURLE_OK;
}

// Runs inside the handshake on the I/O thread, so the delegate holds up the engine's other
// transfers until it returns.
int CurlHttpsClient::Engine::verifyChain(X509_STORE_CTX* context, void* transferPointer) {
  auto* transfer = static_cast<Transfer*>(transferPointer);
  ChainTrust trust(context, *transfer->engine->trustStore_, transfer->host);
  ChallengeDisposition disposition = ChallengeDisposition::PerformDefaultHandling;
  if (transfer->delegate) {
    try {
      // Shared, so that a handler kept and called late by the delegate touches nothing gone.
      auto answer = std::make_shared<std::optional<ChallengeDisposition>>();
      AuthenticationChallenge challenge{AuthenticationChallenge::Method::ServerTrust,
                                        transfer->host, &trust};
      transfer->delegate->didReceiveChallenge(challenge, [answer](ChallengeDisposition given) {
        if (!*answer) *answer = given;
      });
      // The delegate has to answer before didReceiveChallenge returns. No answer by then counts as
      // a cancellation, and of several the first stands.
      disposition = answer->value_or(ChallengeDisposition::CancelChallenge);
    } catch (...) {
      disposition = ChallengeDisposition::CancelChallenge;
    }
  }
  if (disposition == ChallengeDisposition::CancelChallenge) {
    // Lets finish() report "cancelled" where curl knows only of a failed handshake.
    transfer->challengeCancelled = true;
    X509_STORE_CTX_set_error(context, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
  }
  // UseCredential and the default handling both stand on the standard evaluation: no answer of
  // a delegate makes an unverified chain acceptable.
  if (!trust.evaluate()) {
    if (X509_STORE_CTX_get_error(context) == X509_V_OK)
      X509_STORE_CTX_set_error(context, X509_V_ERR_CERT_REJECTED);
    return 0;
  }
  return 1;
}

CurlHttpsClient::CurlHttpsClient(std::optional<std::filesystem::path> extraCaFile,
                                 TransferLimits limits, std::optional<SystemCaLocations> systemCas,
                                 BeforeFirstTransfer beforeFirstTransfer)
    : extraCaFile_(std::move(extraCaFile)),
      limits_(limits),
      systemCas_(std::move(systemCas)),
      beforeFirstTransfer_(std::move(beforeFirstTransfer)) {}

// Destroying the engine stops and joins its thread; requests still under way are dropped without a
// call to their completions.
CurlHttpsClient::~CurlHttpsClient() = default;

CurlHttpsClient::Engine& CurlHttpsClient::engine() {
  std::lock_guard lock(mutex_);
  if (!engine_)
    engine_ = std::make_unique<Engine>(extraCaFile_, limits_, systemCas_, beforeFirstTransfer_);
  return *engine_;
}

void CurlHttpsClient::start() {
  engine();
}

void CurlHttpsClient::send(HttpRequest request, std::shared_ptr<SessionDelegate> delegate,
                           Queue* delegateQueue, std::function<void(HttpResponse)> completion) {
  engine().submit(std::move(request), std::move(delegate), delegateQueue, std::move(completion));
}

}  // namespace vantrel
