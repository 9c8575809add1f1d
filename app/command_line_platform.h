#pragma once

#include <cstdio>
#include <functional>
#include <memory>

#include "embedded_devserver.h"
#include "platform/host/host_platform.h"
#include "platform/real_time_loop.h"
#include "platform/system_clock.h"

namespace vantrel::app {

// The host platform for a command-line subcommand: the settings of this run (Config.plist and the
// VANTREL_* environment), a RealTimeLoop as the main queue, the system clock and the libcurl
// HTTPS client (trusting VANTREL_CA_FILE in addition, when set). No UI. As the window does, a
// command that talks to the server starts the reference server when no server host is set, and
// trusts its CA.
//
//   auto host = CommandLinePlatform::create();
//   if (!host) return 1;
//   return host->run([](const std::function<void(int)>& finish) {
//     NetManager::...(..., [finish](...) { ...; finish(0); });
//   });
//
// Use it from the main thread only.
class CommandLinePlatform {
 public:
  // Loads the settings, makes the platform and installs it as the process-wide platform. Null,
  // after printing "vantrel: <reason>" to `errors`, when the settings cannot be loaded (malformed
  // Config.plist, unusable data root, ...).
  static std::unique_ptr<CommandLinePlatform> create(std::FILE* errors = stderr) {
    return make(false, errors);
  }
  // The same for a command that talks to the server: it starts the reference server when no
  // server host is set (null, after the reason, when that fails).
  static std::unique_ptr<CommandLinePlatform> createWithServer(std::FILE* errors = stderr) {
    return make(true, errors);
  }
  // Only create() can make one.
  class Key {
    friend class CommandLinePlatform;
    Key() = default;
  };
  explicit CommandLinePlatform(Key) {}
  // Destroys the platform (finishing its background work first), then uninstalls it.
  ~CommandLinePlatform();
  CommandLinePlatform(const CommandLinePlatform&) = delete;
  CommandLinePlatform& operator=(const CommandLinePlatform&) = delete;

  HostPlatform& platform() { return *platform_; }
  RealTimeLoop& mainLoop() { return mainLoop_; }

  // Posts `start` to the main queue and runs the main queue until `finish(status)` is called
  // (on the main queue); returns that status. Requests started in `start` complete on the main
  // queue.
  int run(const std::function<void(const std::function<void(int status)>& finish)>& start);

 private:
  static std::unique_ptr<CommandLinePlatform> make(bool needsServer, std::FILE* errors);

  std::unique_ptr<EmbeddedDevserver> devserver_;
  RealTimeLoop mainLoop_;
  SystemClock clock_;
  std::unique_ptr<HostPlatform> platform_;
};

}  // namespace vantrel::app
