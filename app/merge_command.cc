#include <cstdio>

#include <optional>
#include <string>

#include "contentblock/rules_file_merge.h"
#include "merge_command.h"
#include "platform/host/host_application.h"
#include "platform/host/settings.h"
#include "store/data_manager.h"

namespace vantrel::app {

// Merges the given rule files into the group container's rules file, as the content-blocker
// page does, and prints the rules file's address once it is written. Each file left out is named
// on standard error with why; when nothing was written it says so and fails.
//
// It needs the settings and the container alone: the platform's stores, keychain, device, string
// tables and worker thread, which would take longer to make than a part of the merge, are not made.
int runMergeCommand(const Arguments& arguments) {
  if (arguments.empty()) {
    std::fputs("usage: vantrel merge PATH...\n", stderr);
    return 2;
  }
  std::string error;
  std::optional<HostSettings> settings = loadHostSettings(processEnvironment(), error);
  if (!settings) {
    std::fprintf(stderr, "vantrel: %s\n", error.c_str());
    return 1;
  }
  const std::string group = settings->config.applicationGroup();
  HostApplication application(settings->dataRoot, {group});
  const std::optional<std::filesystem::path> container =
      application.containerURLForSecurityApplicationGroupIdentifier(group);
  if (!container) {
    std::fputs("vantrel merge: the application group has no shared container\n", stderr);
    return 1;
  }
  RulesMergeReport report;
  const std::filesystem::path address =
      DataManager::mergeFilterListIntoContainer(*container, arguments, &report);
  for (const SkippedRuleFile& file : report.skipped)
    std::fprintf(stderr, "skipped %s: %s\n", file.path.c_str(), file.reason.c_str());
  switch (report.outcome) {
    case RulesMergeOutcome::Written:
      std::printf("%s\n", address.c_str());
      return 0;
    case RulesMergeOutcome::NothingToWrite:
      std::fprintf(stderr, "vantrel merge: no file had rules; %s was not written\n",
                   address.c_str());
      break;
    case RulesMergeOutcome::WriteFailed:
      std::fprintf(stderr, "vantrel merge: %s could not be written; it keeps its rules\n",
                   address.c_str());
      break;
  }
  return 1;
}

}  // namespace vantrel::app
