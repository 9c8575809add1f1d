#pragma once

#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "platform/host/curl_https_client.h"

namespace vantrel::app {

// The reference server (vantrel-devserver, next to this program) started for a run of the
// window or of a command that has no server configured: on free loopback ports, with its state
// (CA, server certificate) and request log in `stateFolder`, its replies from
// $VANTREL_DEVSERVER_REPLIES when set. It ends with this object, and with this process should
// that end abnormally (the child asks for SIGTERM on its parent's death).
//
// Its ports are chosen here and held (bound, never listening) until it has bound them itself,
// so that its address is known as soon as it is launched and no other program is given them
// meanwhile; its CA is `stateFolder`/ca.pem. Until awaitReady() has returned true, the CA may
// not be written yet and the ports may refuse connections.
class EmbeddedDevserver {
 public:
  // Null, with the reason in `error`, when the server cannot be started or does not report its
  // ports within a few seconds. Call before the process starts threads of its own.
  static std::unique_ptr<EmbeddedDevserver> start(const std::filesystem::path& stateFolder,
                                                  std::string& error);
  // start() in two steps, so that the caller can go on while the server starts: launch() starts
  // it (null, with the reason, when it cannot; call before the process starts threads of its
  // own), awaitReady() waits until it has reported that it listens (false, with the reason, when
  // it does not within a few seconds). Thread-safe; it waits once, later calls answer at once.
  // awaitReady() also ends, false, once `stop` is requested: the server counts as not started.
  static std::unique_ptr<EmbeddedDevserver> launch(const std::filesystem::path& stateFolder,
                                                   std::string& error);
  bool awaitReady(std::string& error, std::stop_token stop = {});
  // For an HTTPS client whose requests go to this server: its wait for the server before the
  // first transfer, on the client's thread rather than the caller's (which goes on meanwhile).
  // Should the server not start, the requests go on and fail to connect; the reason is printed
  // to `errors`. The server must outlive the client.
  CurlHttpsClient::BeforeFirstTransfer readiness(std::FILE* errors);
  // Asks the server to end without waiting for it, so that it ends while this process winds
  // down; the destructor reaps it.
  void requestStop();
  ~EmbeddedDevserver();
  EmbeddedDevserver(const EmbeddedDevserver&) = delete;
  EmbeddedDevserver& operator=(const EmbeddedDevserver&) = delete;

  // "127.0.0.1:PORT" of its HTTPS port.
  std::string host() const { return "127.0.0.1:" + std::to_string(httpsPort_); }
  int httpPort() const { return httpPort_; }
  const std::filesystem::path& caFile() const { return caFile_; }

 private:
  EmbeddedDevserver() = default;

  pid_t pid_ = -1;
  int output_ = -1;
  // The reservations of the two ports, closed once the server has bound them.
  int httpsReservation_ = -1;
  int httpReservation_ = -1;
  int httpsPort_ = 0;
  int httpPort_ = 0;
  std::filesystem::path caFile_;
  std::mutex readyMutex_;
  std::optional<bool> ready_;
  std::string readyError_;
};

// The folder of this program's executable, empty when it cannot be found.
std::filesystem::path executableFolder();

}  // namespace vantrel::app
