// `vantrel call SERVICE`: one request to the configured server, for trying the protocol by hand.
//
// It goes through NetManager::httpsAsyncRequest with the address and the standard parameters that
// requestWithName uses, so that a failure prints the request layer's own message ("json
// serialization error", "response error or data nil", the transport's text) rather than the
// "request error" every caller of requestWithName sees.
#include <cstdio>
#include <string>

#include "command_line_platform.h"
#include "commands.h"
#include "net/net_manager.h"
#include "platform/json.h"
#include "request_diagnosis.h"

namespace vantrel::app {

namespace {

constexpr const char* kUsage =
    "usage: vantrel call SERVICE\n"
    "  sends one request (listAds, listAafari, tryOnce, getUpInfo, ...) with the current\n"
    "  settings; prints the decoded reply as JSON, or the failure message and exits with 1\n";

// A service name that stays one path segment of the service address.
bool isServiceName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '_' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

int runCall(const Arguments& arguments) {
  if (refuseExtraWords("call", arguments, 1) || arguments.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (!isServiceName(arguments.front())) {
    std::fprintf(stderr, "vantrel call: %s is not a service name (letters, digits, '_', '-')\n",
                 arguments.front().c_str());
    return 2;
  }
  std::unique_ptr<CommandLinePlatform> host = CommandLinePlatform::createWithServer();
  if (!host) return 1;
  const std::string service = arguments.front();
  DiagnosingHttpsClient diagnosing(host->platform().httpsClient());
  PlatformWithHttpsClient diagnosed(host->platform(), diagnosing);
  ScopedPlatform scoped(diagnosed);
  const std::string payloadKey = host->platform().config().payloadKey;
  return host->run([&](const std::function<void(int)>& finish) {
    NetManager::httpsAsyncRequest(
        NetManager::baseAddress() + service, NetManager::standardParameters(),
        [&, finish](std::optional<Value> result, std::optional<std::string> message) {
          std::optional<std::string> json = result ? writeJson(*result, true) : std::nullopt;
          if (!json) {
            std::fprintf(stderr, "vantrel call: %s\n",
                         message.value_or("the reply cannot be written as JSON").c_str());
            if (message) {
              const std::string why = explainFailure(diagnosing.facts(), payloadKey);
              if (!why.empty()) std::fprintf(stderr, "vantrel call: %s\n", why.c_str());
            }
            finish(1);
            return;
          }
          std::printf("%s\n", json->c_str());
          std::fflush(stdout);
          finish(0);
        });
  });
}

const bool registered = registerCommand(
    {"call", "send one request to the server and print the decoded reply", &runCall});

}  // namespace

}  // namespace vantrel::app
