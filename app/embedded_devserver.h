#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>

namespace vantrel::app {

// The reference server (vantrel-devserver, next to this program) started for a run of the
// window or of a command that has no server configured: on free loopback ports, with its state
// (CA, server certificate) and request log in `stateFolder`, its replies from
// $VANTREL_DEVSERVER_REPLIES when set. It ends with this object, and with this process should
// that end abnormally (the child asks for SIGTERM on its parent's death).
class EmbeddedDevserver {
 public:
  // Null, with the reason in `error`, when the server cannot be started or does not report its
  // ports within a few seconds. Call before the process starts threads of its own.
  static std::unique_ptr<EmbeddedDevserver> start(const std::filesystem::path& stateFolder,
                                                  std::string& error);
  // start() in two steps, so that the caller can go on while the server starts: launch() starts
  // it (null, with the reason, when it cannot; call before the process starts threads of its
  // own), awaitReady() waits until it has reported its ports (false, with the reason, when it
  // does not within a few seconds). host(), httpPort() and caFile() hold once it is ready.
  static std::unique_ptr<EmbeddedDevserver> launch(const std::filesystem::path& stateFolder,
                                                   std::string& error);
  bool awaitReady(std::string& error);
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
  int httpsPort_ = 0;
  int httpPort_ = 0;
  std::filesystem::path caFile_;
};

// The folder of this program's executable, empty when it cannot be found.
std::filesystem::path executableFolder();

}  // namespace vantrel::app
