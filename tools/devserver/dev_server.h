#pragma once

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "certificates.h"
#include "envelope.h"
#include "fault.h"
#include "request_log.h"

namespace vantrel::devserver {

struct ServerOptions {
  int httpsPort = 0;  // 0: any free port
  int httpPort = 0;
  // <service>.json for each service, read at every request.
  std::filesystem::path replies;
  // The privacy pages served under "/ad/": NAME.html in this folder or in one of its
  // LANGUAGE.lproj folders.
  std::filesystem::path pages;
  std::optional<Fault> fault;
  // The one service the fault applies to; every service when empty.
  std::string faultService;
};

// The reference server: the four services and the pages over HTTPS, and the pages over plain
// HTTP as well, all on 127.0.0.1. Each service request's envelope is checked and logged (never the
// secrets).
class DevServer {
 public:
  DevServer(ServerOptions options, Secrets secrets, Credentials credentials, RequestLog& log);
  ~DevServer();
  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  // Binds both ports. False, and a reason, when one cannot be bound.
  bool bind(std::string& error);
  int httpsPort() const { return httpsPort_; }
  int httpPort() const { return httpPort_; }
  // Serves on threads of its own until stop().
  void start();
  void stop();

  // The service names this server answers.
  static bool isService(const std::string& name);

 private:
  class Handlers;
  std::unique_ptr<Handlers> handlers_;
  int httpsPort_ = -1;
  int httpPort_ = -1;
  std::thread httpsThread_;
  std::thread httpThread_;
};

}  // namespace vantrel::devserver
