// Prints the method and the address (its "key" parameter included) of the request that
// `vantrel call SERVICE` sends with the current settings (VANTREL_SERVER_HOST, ...), so that
// curl can send the very same request:
//   startup-request-url SERVICE
#include <cstdio>
#include <memory>
#include <string>

#include "net/net_manager.h"
#include "platform/host/host_platform.h"
#include "platform/host/settings.h"
#include "platform/real_time_loop.h"
#include "platform/system_clock.h"

namespace {

// Keeps the request instead of sending it.
class RecordingClient : public vantrel::HttpsClient {
 public:
  void send(vantrel::HttpRequest request, std::shared_ptr<vantrel::SessionDelegate>,
            vantrel::Queue*, std::function<void(vantrel::HttpResponse)>) override {
    sent = std::move(request);
  }
  vantrel::HttpRequest sent;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace vantrel;
  if (argc != 2) {
    std::fputs("usage: startup-request-url SERVICE\n", stderr);
    return 2;
  }
  std::string error;
  std::optional<HostSettings> settings = loadHostSettings(processEnvironment(), error);
  if (!settings) {
    std::fprintf(stderr, "startup-request-url: %s\n", error.c_str());
    return 1;
  }
  RealTimeLoop loop;
  SystemClock clock;
  auto recording = std::make_unique<RecordingClient>();
  RecordingClient& recorder = *recording;
  HostPlatform platform(std::move(*settings), HostParts{loop, clock, std::move(recording)});
  setPlatform(&platform);
  NetManager::httpsAsyncRequest(NetManager::baseAddress() + argv[1],
                                NetManager::standardParameters(),
                                [](std::optional<Value>, std::optional<std::string>) {});
  setPlatform(nullptr);
  if (recorder.sent.url.empty()) return 1;
  std::printf("%s %s\n", recorder.sent.method.c_str(), recorder.sent.url.c_str());
  return 0;
}
