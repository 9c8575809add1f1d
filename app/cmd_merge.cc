#include <cstdio>

#include <memory>

#include "command_line_platform.h"
#include "commands.h"
#include "contentblock/rules_file_merge.h"
#include "platform/platform.h"
#include "platform/queue.h"
#include "store/data_manager.h"

namespace vantrel::app {

namespace {

// Merges the given rule files into the group container's rules file on the background worker,
// as the content-blocker page does, and prints the rules file's address once it is written.
// Each file left out is named on standard error with why; when nothing was written it says so
// and fails.
int runMerge(const Arguments& arguments) {
  if (arguments.empty()) {
    std::fputs("usage: vantrel merge PATH...\n", stderr);
    return 2;
  }
  std::unique_ptr<CommandLinePlatform> host = CommandLinePlatform::create();
  if (!host) return 1;
  return host->run([&arguments](const std::function<void(int)>& finish) {
    platform().backgroundWorker().post([&arguments, finish] {
      auto report = std::make_shared<RulesMergeReport>();
      std::optional<std::filesystem::path> address =
          DataManager::mergeFilterListToFile(arguments, report.get());
      platform().mainQueue().post([address, report, finish] {
        if (!address) {
          std::fputs("vantrel merge: the application group has no shared container\n", stderr);
          finish(1);
          return;
        }
        for (const SkippedRuleFile& file : report->skipped)
          std::fprintf(stderr, "skipped %s: %s\n", file.path.c_str(), file.reason.c_str());
        switch (report->outcome) {
          case RulesMergeOutcome::Written:
            std::printf("%s\n", address->c_str());
            finish(0);
            return;
          case RulesMergeOutcome::NothingToWrite:
            std::fprintf(stderr, "vantrel merge: no file had rules; %s was not written\n",
                         address->c_str());
            break;
          case RulesMergeOutcome::WriteFailed:
            std::fprintf(stderr, "vantrel merge: %s could not be written; it keeps its rules\n",
                         address->c_str());
            break;
        }
        finish(1);
      });
    });
  });
}

const bool registered = registerCommand(
    {"merge", "merge rule files (PATH...) into the content blocker's rules file", &runMerge});

}  // namespace

}  // namespace vantrel::app
