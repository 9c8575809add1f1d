// DataManager's rules-file merge; the rest of DataManager is in store/.

#include <filesystem>

#include "contentblock/rules_file_merge.h"
#include "platform/application.h"
#include "platform/platform.h"
#include "store/data_manager.h"

namespace vantrel {

namespace {
constexpr const char* kRulesFileName = "Blocker.json";
}  // namespace

std::optional<std::filesystem::path> DataManager::mergeFilterListToFile(
    const std::vector<std::string>& filePaths, RulesMergeReport* report) {
  if (filePaths.empty()) return std::nullopt;
  std::optional<std::filesystem::path> container =
      platform().application().containerURLForSecurityApplicationGroupIdentifier(
          platform().config().applicationGroup());
  if (!container) return std::nullopt;
  std::filesystem::path rulesFile = *container / kRulesFileName;
  // The page does not look at the outcome: it reloads the extension either way, and a failed
  // write leaves the previous rules in place.
  const RulesMergeOutcome outcome =
      mergeRuleFiles(std::vector<std::filesystem::path>(filePaths.begin(), filePaths.end()),
                     rulesFile, report ? &report->skipped : nullptr);
  if (report) report->outcome = outcome;
  return rulesFile;
}

}  // namespace vantrel
