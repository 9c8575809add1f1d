#include <cstdio>

#include "command_line_platform.h"
#include "commands.h"
#include "platform/platform.h"
#include "platform/queue.h"
#include "store/data_manager.h"

namespace vantrel::app {

namespace {

// Merges the given rule files into the group container's rules file on the background worker,
// as the content-blocker page does, and prints the rules file's address.
int runMerge(const Arguments& arguments) {
  if (arguments.empty()) {
    std::fputs("usage: vantrel merge PATH...\n", stderr);
    return 2;
  }
  std::unique_ptr<CommandLinePlatform> host = CommandLinePlatform::create();
  if (!host) return 1;
  return host->run([&arguments](const std::function<void(int)>& finish) {
    platform().backgroundWorker().post([&arguments, finish] {
      std::optional<std::filesystem::path> address = DataManager::mergeFilterListToFile(arguments);
      platform().mainQueue().post([address, finish] {
        if (!address) {
          std::fputs("vantrel: the application group has no shared container\n", stderr);
          finish(1);
          return;
        }
        std::printf("%s\n", address->c_str());
        finish(0);
      });
    });
  });
}

const bool registered = registerCommand(
    {"merge", "merge rule files (PATH...) into the content blocker's rules file", &runMerge});

}  // namespace

}  // namespace vantrel::app
