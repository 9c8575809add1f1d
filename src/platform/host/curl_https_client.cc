#include "platform/host/curl_https_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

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

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;
struct StoreDeleter {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
using TrustStore = std::unique_ptr<X509_STORE, StoreDeleter>;

void initialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool isIpAddress(const std::string& host) {
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
         inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// The host of an https address without IPv6 brackets; nothing for any other address.
std::optional<std::string> httpsHost(const std::string& url) {
  UrlHandle handle(curl_url());
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
    return std::nullopt;
  char* scheme = nullptr;
  char* host = nullptr;
  std::optional<std::string> result;
  if (curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      std::string(scheme) == "https") {
    std::string text(host);
    if (text.size() > 2 && text.front() == '[' && text.back() == ']')
      text = text.substr(1, text.size() - 2);
    result = text;
  }
  curl_free(scheme);
  curl_free(host);
  return result;
}

// The chain in one handshake, evaluated once against the context's trust store and the host.
class ChainTrust : public ServerTrust {
 public:
  ChainTrust(X509_STORE_CTX* context, const std::string& host) {
    chainValid_ = X509_verify_cert(context) == 1;
    X509* leaf = X509_STORE_CTX_get0_cert(context);
    if (leaf != nullptr) {
      hostValid_ = isIpAddress(host)
                       ? X509_check_ip_asc(leaf, host.c_str(), 0) == 1
                       : X509_check_host(leaf, host.data(), host.size(), 0, nullptr) == 1;
    }
    if (chainValid_ && !hostValid_) X509_STORE_CTX_set_error(context, X509_V_ERR_HOSTNAME_MISMATCH);
  }
  bool evaluate() const override { return chainValid_ && hostValid_; }

 private:
  bool chainValid_ = false;
  bool hostValid_ = false;
};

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
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return kUnsupportedUrl;
    default:
      return curl_easy_strerror(code);
  }
}

}  // namespace

class CurlHttpsClient::Engine {
 public:
  explicit Engine(std::optional<std::filesystem::path> extraCaFile);
  ~Engine();
  void submit(HttpRequest request, std::shared_ptr<SessionDelegate> delegate, Queue* queue,
              std::function<void(HttpResponse)> completion);

 private:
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
  };

  static size_t receive(char* data, size_t size, size_t count, void* transfer);
  static CURLcode prepareTls(CURL* easy, void* sslContext, void* transfer);
  static int verifyChain(X509_STORE_CTX* context, void* transfer);

  void run();
  void start(std::unique_ptr<Transfer> transfer);
  void finish(CURL* easy, CURLcode code);
  void deliver(Transfer& transfer, HttpResponse response);
  void fail(Transfer& transfer, std::string message);
  // The CAs trusted for every connection, built once, on the I/O thread; null when the extra CA
  // file cannot be read.
  X509_STORE* trustStore(CURL* easy);

  const std::optional<std::string> extraCaFile_;
  // Only touched on the I/O thread.
  TrustStore trustStore_;
  bool trustStoreBuilt_ = false;
  // Declared before the I/O state, so that it outlives the I/O thread.
  SerialWorker ownQueue_;
  CURLM* multi_ = nullptr;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Transfer>> incoming_;
  bool stopping_ = false;
  // Only touched on the I/O thread.
  std::map<CURL*, std::unique_ptr<Transfer>> active_;
  std::thread thread_;
};

CurlHttpsClient::Engine::Engine(std::optional<std::filesystem::path> extraCaFile)
    : extraCaFile_(extraCaFile ? std::optional<std::string>(extraCaFile->string()) : std::nullopt) {
  initialiseCurlOnce();
  multi_ = curl_multi_init();
  thread_ = std::thread([this] { run(); });
}

CurlHttpsClient::Engine::~Engine() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  curl_multi_wakeup(multi_);
  thread_.join();
  curl_multi_cleanup(multi_);
}

void CurlHttpsClient::Engine::submit(HttpRequest request, std::shared_ptr<SessionDelegate> delegate,
                                     Queue* queue, std::function<void(HttpResponse)> completion) {
  auto transfer = std::make_unique<Transfer>();
  transfer->request = std::move(request);
  transfer->delegate = std::move(delegate);
  transfer->queue = queue;
  transfer->completion = std::move(completion);
  transfer->engine = this;
  {
    std::lock_guard lock(mutex_);
    incoming_.push_back(std::move(transfer));
  }
  curl_multi_wakeup(multi_);
}

void CurlHttpsClient::Engine::run() {
  for (;;) {
    std::vector<std::unique_ptr<Transfer>> arrived;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
      arrived.swap(incoming_);
    }
    for (auto& transfer : arrived) start(std::move(transfer));
    int running = 0;
    curl_multi_perform(multi_, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
      if (message->msg == CURLMSG_DONE) finish(message->easy_handle, message->data.result);
    }
    curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
  }
  // Cancelled by the destructor: the completions go without being called.
  for (auto& [easy, transfer] : active_) curl_multi_remove_handle(multi_, easy);
  active_.clear();
}

void CurlHttpsClient::Engine::start(std::unique_ptr<Transfer> transfer) {
  std::optional<std::string> host = httpsHost(transfer->request.url);
  EasyHandle easy(curl_easy_init());
  if (!host || !easy) {
    fail(*transfer, host ? describeFailure(CURLE_OUT_OF_MEMORY) : kUnsupportedUrl);
    return;
  }
  transfer->host = *host;
  CURL* handle = easy.get();
  const HttpRequest& request = transfer->request;
  curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  // A fresh connection and TLS session for each request, so that its delegate sees the chain.
  curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  // The connection gets the engine's trust store (the system's CAs and the extra one), loaded
  // once: loading the system bundle for each connection would cost more than the handshake.
  X509_STORE* store = trustStore(handle);
  if (store == nullptr) {
    fail(*transfer, describeFailure(CURLE_SSL_CACERT_BADFILE));
    return;
  }
  curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &Engine::prepareTls);
  curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, transfer.get());
  if (request.timeoutSeconds > 0)
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeoutSeconds * 1000));
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Engine::receive);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, transfer.get());
  curl_easy_setopt(handle, CURLOPT_PRIVATE, transfer.get());

  curl_slist* headers = nullptr;
  if (request.method == "POST") {
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, 0L);
    // An empty POST carries no form content type.
    headers = curl_slist_append(headers, "Content-Type:");
  } else if (request.method == "GET") {
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.ignoreLocalCache) headers = curl_slist_append(headers, "Cache-Control: no-cache");
  transfer->headers.reset(headers);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);

  transfer->easy = std::move(easy);
  if (curl_multi_add_handle(multi_, handle) != CURLM_OK) {
    fail(*transfer, describeFailure(CURLE_FAILED_INIT));
    return;
  }
  active_.emplace(handle, std::move(transfer));
}

void CurlHttpsClient::Engine::finish(CURL* easy, CURLcode code) {
  auto found = active_.find(easy);
  if (found == active_.end()) return;
  std::unique_ptr<Transfer> transfer = std::move(found->second);
  active_.erase(found);
  curl_multi_remove_handle(multi_, easy);

  HttpResponse response;
  if (code == CURLE_OK) {
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response.statusCode);
    response.body = std::move(transfer->body);
  } else if (transfer->challengeCancelled) {
    response.transportError = kCancelled;
  } else {
    response.transportError = describeFailure(code);
  }
  deliver(*transfer, std::move(response));
}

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

size_t CurlHttpsClient::Engine::receive(char* data, size_t size, size_t count, void* transfer) {
  static_cast<Transfer*>(transfer)->body.append(data, size * count);
  return size * count;
}

X509_STORE* CurlHttpsClient::Engine::trustStore(CURL* easy) {
  if (trustStoreBuilt_) return trustStore_.get();
  trustStoreBuilt_ = true;
  TrustStore store(X509_STORE_new());
  if (!store) return nullptr;
  // The system's CAs, where curl would take them from; a missing bundle only trusts fewer.
  char* bundle = nullptr;
  char* folder = nullptr;
  curl_easy_getinfo(easy, CURLINFO_CAINFO, &bundle);
  curl_easy_getinfo(easy, CURLINFO_CAPATH, &folder);
  if (bundle != nullptr) X509_STORE_load_file(store.get(), bundle);
  if (folder != nullptr) X509_STORE_load_path(store.get(), folder);
  if (bundle == nullptr && folder == nullptr) X509_STORE_set_default_paths(store.get());
  ERR_clear_error();
  if (extraCaFile_ && X509_STORE_load_file(store.get(), extraCaFile_->c_str()) != 1) {
    ERR_clear_error();
    return nullptr;
  }
  trustStore_ = std::move(store);
  return trustStore_.get();
}

CURLcode CurlHttpsClient::Engine::prepareTls(CURL*, void* sslContext, void* transferPointer) {
  auto* transfer = static_cast<Transfer*>(transferPointer);
  auto* context = static_cast<SSL_CTX*>(sslContext);
  X509_STORE* store = transfer->engine->trustStore_.get();
  if (store == nullptr) return CURLE_SSL_CACERT_BADFILE;
  SSL_CTX_set1_cert_store(context, store);
  SSL_CTX_set_cert_verify_callback(context, &Engine::verifyChain, transfer);
  return CURLE_OK;
}

int CurlHttpsClient::Engine::verifyChain(X509_STORE_CTX* context, void* transferPointer) {
  auto* transfer = static_cast<Transfer*>(transferPointer);
  ChainTrust trust(context, transfer->host);
  ChallengeDisposition disposition = ChallengeDisposition::PerformDefaultHandling;
  if (transfer->delegate) {
    // Shared, so that a handler kept and called late by the delegate touches nothing gone.
    auto answer = std::make_shared<std::optional<ChallengeDisposition>>();
    AuthenticationChallenge challenge{AuthenticationChallenge::Method::ServerTrust, transfer->host,
                                      &trust};
    transfer->delegate->didReceiveChallenge(challenge, [answer](ChallengeDisposition given) {
      if (!*answer) *answer = given;
    });
    disposition = answer->value_or(ChallengeDisposition::CancelChallenge);
  }
  if (disposition == ChallengeDisposition::CancelChallenge) {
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

CurlHttpsClient::CurlHttpsClient(std::optional<std::filesystem::path> extraCaFile)
    : engine_(std::make_unique<Engine>(std::move(extraCaFile))) {}

CurlHttpsClient::~CurlHttpsClient() = default;

void CurlHttpsClient::send(HttpRequest request, std::shared_ptr<SessionDelegate> delegate,
                           Queue* delegateQueue, std::function<void(HttpResponse)> completion) {
  engine_->submit(std::move(request), std::move(delegate), delegateQueue, std::move(completion));
}

}  // namespace vantrel
