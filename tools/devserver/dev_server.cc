#include "dev_server.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/read_file.h"

namespace vantrel::devserver {

namespace {

constexpr const char* kHost = "127.0.0.1";
// Threads serving requests, per port.
constexpr std::size_t kWorkerThreads = 8;

// A page name that stays inside the pages folder: a plain file name ending in ".html".
bool isPageName(const std::string& name) {
  constexpr std::string_view kExtension = ".html";
  if (name.size() <= kExtension.size() || name.front() == '.' ||
      name.compare(name.size() - kExtension.size(), kExtension.size(), kExtension) != 0)
    return false;
  for (char c : name) {
    bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '-' || c == '_' || c == '.';
    if (!allowed) return false;
  }
  return true;
}

// A key of the right length that is not the payload key.
std::string otherKey(const std::string& payloadKey) {
  std::string key = "WrongKeyWrongKey";
  if (key == payloadKey) key = "AnotherWrongKey!";
  return key;
}

double unixTime() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

class DevServer::Handlers {
 public:
  Handlers(ServerOptions options, Secrets secrets, Credentials credentials, RequestLog& log)
      : options_(std::move(options)),
        secrets_(std::move(secrets)),
        credentials_(std::move(credentials)),
        log_(log),
        https_(credentials_.certificate.get(), credentials_.key.get()) {
    // Headers and body go out in separate writes; without this each answer waits for a delayed
    // acknowledgement.
    https_.set_tcp_nodelay(true);
    http_.set_tcp_nodelay(true);
    // A client that follows a redirect may turn the POST into a GET, as browsers do; both are
    // served alike.
    const auto service = [this](const httplib::Request& request, httplib::Response& response) {
      serveService(request, response);
    };
    https_.Post(R"(/adc/([^/]*))", service);
    https_.Get(R"(/adc/([^/]*))", service);
    // The pages over HTTPS, as the application loads them, and over plain HTTP for anyone who
    // still needs that.
    for (httplib::Server* server : {static_cast<httplib::Server*>(&https_), &http_}) {
      server->Get(R"(/ad/([^/]*))",
                  [this](const httplib::Request& request, httplib::Response& response) {
                    servePage(request, response);
                  });
      // A few clients on loopback at a time: the library's default, a thread per processor,
      // would start and join dozens of threads with every run of the application.
      server->new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    }
  }

  httplib::Server& https() { return https_; }
  httplib::Server& http() { return http_; }

  void stopWaiting() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    stopped_.notify_all();
  }

 private:
  void serveService(const httplib::Request& request, httplib::Response& response) {
    const std::string service = request.matches[1];
    Dictionary entry{{"time", unixTime()}, {"service", service}, {"method", request.method}};
    const std::size_t question = request.target.find('?');
    const std::string query =
        question == std::string::npos ? std::string() : request.target.substr(question + 1);
    EnvelopeCheck check = checkEnvelope(query, secrets_);
    if (!isService(service)) {
      answer(response, 404, "no such service");
      entry["error"] = "no such service";
    } else if (!check.ok()) {
      answer(response, check.status, check.reason);
      entry["error"] = check.reason;
    } else {
      entry["envelope"] = check.parameters;
      serveReply(service, response, entry);
    }
    entry["status"] = response.status;
    log_.write(entry);
  }

  void serveReply(const std::string& service, httplib::Response& response, Dictionary& entry) {
    const bool applies =
        options_.fault && (options_.faultService.empty() || options_.faultService == service);
    const Fault* fault = applies ? &*options_.fault : nullptr;
    const auto is = [fault](Fault::Kind kind) { return fault != nullptr && fault->kind == kind; };
    if (fault) entry["fault"] = faultName(*fault);
    if (is(Fault::Kind::Delay)) waitUnlessStopping(fault->seconds);
    if (is(Fault::Kind::Status)) return answer(response, fault->status, "fault");
    if (is(Fault::Kind::Redirect)) {
      response.set_header("Location", fault->text);
      return answer(response, fault->status, "moved");
    }
    if (is(Fault::Kind::EmptyBody)) return answer(response, 200, "");
    if (is(Fault::Kind::Plain)) return answerEnciphered(response, fault->text, secrets_.payloadKey);

    std::optional<std::string> reply = readFile(options_.replies / (service + ".json"));
    if (!reply) {
      entry["error"] = "no reply file";
      return answer(response, 500, "no reply file " + service + ".json");
    }
    if (is(Fault::Kind::Trickle)) return answerTrickling(response, *reply, fault->seconds);
    answerEnciphered(
        response, *reply,
        is(Fault::Kind::WrongKey) ? otherKey(secrets_.payloadKey) : secrets_.payloadKey);
  }

  // True when the server began stopping before `seconds` passed.
  bool waitUnlessStopping(double seconds) {
    std::unique_lock lock(mutex_);
    return stopped_.wait_for(lock, std::chrono::duration<double>(seconds),
                             [this] { return stopping_; });
  }

  // The enciphered reply after a line break every tenth of a second for `seconds`: a reply that
  // arrives slowly but steadily.
  void answerTrickling(httplib::Response& response, const std::string& plain, double seconds) {
    std::optional<std::string> enciphered = encipherReply(plain, secrets_.payloadKey);
    if (!enciphered) return answer(response, 500, "the reply is empty");
    constexpr double kInterval = 0.1;
    const auto pauses = static_cast<std::size_t>(seconds / kInterval);
    auto body = std::make_shared<const std::string>(std::move(*enciphered));
    response.status = 200;
    response.set_content_provider(
        pauses + body->size(), "text/plain; charset=utf-8",
        [this, pauses, body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          if (offset >= pauses)
            return sink.write(body->data() + (offset - pauses), body->size() - (offset - pauses));
          if (waitUnlessStopping(kInterval)) return false;
          return sink.write("\n", 1);
        });
  }

  void answerEnciphered(httplib::Response& response, const std::string& plain,
                        const std::string& key) {
    std::optional<std::string> body = encipherReply(plain, key);
    if (!body) {
      answer(response, 500, "the reply is empty");
      return;
    }
    answer(response, 200, *body);
  }

  static void answer(httplib::Response& response, int status, const std::string& body) {
    response.status = status;
    response.set_content(body, "text/plain; charset=utf-8");
  }

  static std::string faultName(const Fault& fault) {
    switch (fault.kind) {
      case Fault::Kind::Status:
        return "status:" + std::to_string(fault.status);
      case Fault::Kind::EmptyBody:
        return "empty-body";
      case Fault::Kind::WrongKey:
        return "wrong-key";
      case Fault::Kind::Plain:
        return "plain";
      case Fault::Kind::Delay:
        return "delay";
      case Fault::Kind::Trickle:
        return "trickle";
      case Fault::Kind::Redirect:
        return "redirect:" + std::to_string(fault.status);
    }
    return "";
  }

  // The page in the pages folder, else in the first of its .lproj folders (by name) that has it.
  std::optional<std::string> readPage(const std::string& name) const {
    if (std::optional<std::string> page = readFile(options_.pages / name)) return page;
    std::vector<std::filesystem::path> languages;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(options_.pages, error))
      if (entry.path().extension() == ".lproj") languages.push_back(entry.path());
    std::sort(languages.begin(), languages.end());
    for (const std::filesystem::path& language : languages)
      if (std::optional<std::string> page = readFile(language / name)) return page;
    return std::nullopt;
  }

  void servePage(const httplib::Request& request, httplib::Response& response) {
    const std::string name = request.matches[1];
    std::optional<std::string> page;
    if (isPageName(name)) page = readPage(name);
    if (page) {
      response.status = 200;
      response.set_content(*page, "text/html; charset=utf-8");
    } else {
      answer(response, 404, "no such page");
    }
    log_.write({{"time", unixTime()}, {"page", name}, {"status", response.status}});
  }

  ServerOptions options_;
  Secrets secrets_;
  Credentials credentials_;
  RequestLog& log_;
  httplib::SSLServer https_;
  httplib::Server http_;
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
};

DevServer::DevServer(ServerOptions options, Secrets secrets, Credentials credentials,
                     RequestLog& log)
    : httpsPort_(options.httpsPort), httpPort_(options.httpPort) {
  handlers_ = std::make_unique<Handlers>(std::move(options), std::move(secrets),
                                         std::move(credentials), log);
}

DevServer::~DevServer() {
  stop();
}

bool DevServer::isService(const std::string& name) {
  return name == "listAds" || name == "listAafari" || name == "tryOnce" || name == "getUpInfo";
}

bool DevServer::bind(std::string& error) {
  if (!handlers_->https().is_valid()) {
    error = "cannot set up TLS with the server certificate";
    return false;
  }
  auto bindOne = [](httplib::Server& server, int port) {
    // The library's default also sets SO_REUSEPORT, with which a second server would share a
    // port already taken and get a part of its requests. An address in TIME_WAIT may be reused.
    server.set_socket_options([](socket_t socket) {
      const int yes = 1;
      ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    if (port == 0) return server.bind_to_any_port(kHost);
    return server.bind_to_port(kHost, port) ? port : -1;
  };
  const int wantedHttps = httpsPort_;
  const int wantedHttp = httpPort_;
  auto taken = [](const char* option, int port) {
    return std::string(option) + " " + std::to_string(port) + ": " + kHost + ":" +
           std::to_string(port) + " is already in use (0 takes any free port)";
  };
  httpsPort_ = bindOne(handlers_->https(), wantedHttps);
  if (httpsPort_ < 0) {
    error = wantedHttps == 0 ? "no free port on " + std::string(kHost)
                             : taken("--https-port", wantedHttps);
    return false;
  }
  httpPort_ = bindOne(handlers_->http(), wantedHttp);
  if (httpPort_ < 0) {
    error = wantedHttp == 0 ? "no free port on " + std::string(kHost)
                            : taken("--http-port", wantedHttp);
    return false;
  }
  return true;
}

void DevServer::start() {
  httpsThread_ = std::thread([this] { handlers_->https().listen_after_bind(); });
  httpThread_ = std::thread([this] { handlers_->http().listen_after_bind(); });
  // stop() only reaches a server that has begun listening.
  while (!handlers_->https().is_running() || !handlers_->http().is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void DevServer::stop() {
  handlers_->stopWaiting();
  handlers_->https().stop();
  handlers_->http().stop();
  if (httpsThread_.joinable()) httpsThread_.join();
  if (httpThread_.joinable()) httpThread_.join();
}

}  // namespace vantrel::devserver
