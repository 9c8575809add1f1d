#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/host_tunnel_manager.h"
#include "platform/host/settings.h"

namespace vantrel {

// Starting and stopping the tunnel's provider process (build/bin/vantrel-tunnel), as the system
// runs a provider extension: a process of its own, in a session of its own, which outlives
// whoever started it. Its standard output and errors go to filterLogFile(); whether it runs, and
// how it does, shows in its status file (readFilterStatus).
//
// As the host tunnel manager's provider it is started when the tunnel is connected (and when a
// launch finds it connected, which starts it again should it have gone) and stopped when the
// tunnel is disconnected; it is left running when the application ends. A provider that cannot
// start is reported on standard error; the tunnel stays connected, as the system's would, and
// `vantrel tunnel status` shows the filter not running.
class TunnelProviderProcess : public HostTunnelProvider {
 public:
  // `program`: the provider's executable. The process gets `environment` ("NAME=value" entries;
  // this process's environment when nothing) with the settings that decide which files it uses
  // (the data root, resources and bundle identifier) set to `settings`' own, so that it reads the
  // group store this process writes.
  TunnelProviderProcess(std::filesystem::path program, const HostSettings& settings,
                        std::optional<std::vector<std::string>> environment = std::nullopt);

  // Starts the provider unless one runs for the data root already, and returns once it listens
  // (it loads the list first). False, with the reason in `error`, when it could not be started
  // or ended before it listened (its log tells why).
  bool start(std::string& error);
  // Ends the running provider (SIGTERM) and waits, for a bounded time, until it is gone. Does
  // nothing when none runs.
  void stop();
  bool running() const;

  void startTunnel(const TunnelProviderProtocol& protocol,
                   const std::optional<Dictionary>& options) override;
  void stopTunnel() override;

 private:
  const std::filesystem::path program_;
  const std::filesystem::path dataRoot_;
  const std::filesystem::path resources_;
  const std::string bundleIdentifier_;
  const std::optional<std::vector<std::string>> environment_;
};

}  // namespace vantrel
