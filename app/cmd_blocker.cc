#include <cstdio>

#include "command_line_platform.h"
#include "commands.h"

namespace vantrel::app {

namespace {

// The content blocker as the host's system settings and browser hold it: whether the user
// enabled it, and how many rules are in force after its last successful reload.
int runBlocker(const Arguments& arguments) {
  if (arguments.size() != 1 ||
      (arguments[0] != "status" && arguments[0] != "enable" && arguments[0] != "disable")) {
    std::fputs("usage: vantrel blocker status|enable|disable\n", stderr);
    return 2;
  }
  std::unique_ptr<CommandLinePlatform> host = CommandLinePlatform::create();
  if (!host) return 1;
  SimulatedContentBlockerManager& blocker = host->platform().simulatedContentBlockerManager();
  const std::string identifier = host->platform().config().contentBlockerIdentifier();
  if (arguments[0] == "status") {
    std::printf("%s\n", blocker.isEnabled(identifier) ? "enabled" : "disabled");
    std::printf("%lld rules in force\n", static_cast<long long>(blocker.rulesInForce(identifier)));
    return 0;
  }
  const bool enable = arguments[0] == "enable";
  if (!blocker.setEnabled(identifier, enable)) {
    std::fputs("vantrel: the simulated system settings cannot be saved\n", stderr);
    return 1;
  }
  std::printf("%s\n", enable ? "enabled" : "disabled");
  return 0;
}

const bool registered = registerCommand(
    {"blocker", "status|enable|disable: the content blocker in the simulated system settings",
     &runBlocker});

}  // namespace

}  // namespace vantrel::app
