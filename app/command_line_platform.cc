#include "command_line_platform.h"

#include "platform/host/curl_https_client.h"
#include "platform/host/curl_library.h"
#include "platform/host/settings.h"

namespace vantrel::app {

std::unique_ptr<CommandLinePlatform> CommandLinePlatform::make(bool needsServer,
                                                               std::FILE* errors) {
  std::string error;
  std::optional<HostSettings> settings = loadHostSettings(processEnvironment(), error);
  if (!settings) {
    std::fprintf(errors, "vantrel: %s\n", error.c_str());
    return nullptr;
  }
  auto host = std::make_unique<CommandLinePlatform>(Key());
  // The reference server, when the command talks to a server and none is configured, starts
  // before any thread of this process.
  const bool embedded = needsServer && settings->config.serverHost.empty();
  if (embedded)
    host->devserver_ = EmbeddedDevserver::launch(settings->dataRoot / "devserver", error);
  // The command will talk to the server: libcurl loads meanwhile, beside the server's start and
  // the platform's.
  if (needsServer && (!embedded || host->devserver_)) startLoadingCurlLibrary();
  if (embedded) {
    if (!host->devserver_ || !host->devserver_->awaitReady(error)) {
      std::fprintf(errors, "vantrel: %s\n", error.c_str());
      return nullptr;
    }
    settings->config.serverHost = host->devserver_->host();
    if (!settings->extraCaFile) settings->extraCaFile = host->devserver_->caFile();
  }
  auto https = std::make_unique<CurlHttpsClient>(
      settings->extraCaFile, TransferLimits{.maxReplyBytes = settings->maxReplyBytes});
  host->platform_ = std::make_unique<HostPlatform>(
      std::move(*settings), HostParts{host->mainLoop_, host->clock_, std::move(https), nullptr});
  setPlatform(host->platform_.get());
  return host;
}

CommandLinePlatform::~CommandLinePlatform() {
  // The platform is still installed while it is destroyed, so work finishing then can reach it.
  platform_.reset();
  setPlatform(nullptr);
}

int CommandLinePlatform::run(
    const std::function<void(const std::function<void(int status)>& finish)>& start) {
  int result = 0;
  // Writes into this frame: a kept copy must not be called after run() returns.
  std::function<void(int)> finish = [this, &result](int status) {
    result = status;
    mainLoop_.quit();
  };
  mainLoop_.post([&start, &finish] { start(finish); });
  mainLoop_.run();
  return result;
}

}  // namespace vantrel::app
