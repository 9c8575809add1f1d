// DataManager's rules-file merge; the rest of DataManager is in store/.

#include <filesystem>
#include <optional>
#include <system_error>

#include "contentblock/rules_file_merge.h"
#include "platform/application.h"
#include "platform/platform.h"
#include "store/data_manager.h"

namespace vantrel {

namespace {
constexpr const char* kRulesFileName = "Blocker.json";

// Where the merge remembers which sources it validated: the container's caches folder, beside
// the rules file (so the application and `vantrel merge` share it, and a data root of its own
// brings a cache of its own).
std::filesystem::path ruleSourceCacheOf(const std::filesystem::path& container) {
  return container / "Library" / "Caches" / "RuleSources";
}
}  // namespace

std::optional<std::filesystem::path> DataManager::mergeFilterListToFile(
    const std::vector<std::string>& filePaths, RulesMergeReport* report) {
  if (filePaths.empty()) return std::nullopt;
  std::optional<std::filesystem::path> container =
      platform().application().containerURLForSecurityApplicationGroupIdentifier(
          platform().config().applicationGroup());
  if (!container) return std::nullopt;
  return mergeFilterListIntoContainer(*container, filePaths, report);
}

std::filesystem::path DataManager::mergeFilterListIntoContainer(
    const std::filesystem::path& container, const std::vector<std::string>& filePaths,
    RulesMergeReport* report) {
  std::filesystem::path rulesFile = container / kRulesFileName;
  // The page does not look at the outcome: it reloads the extension either way, and a failed
  // write leaves the previous rules in place.
  // A container that is gone stays gone: the cache's folder would bring it back.
  std::error_code error;
  std::optional<RuleSourceCache> cache;
  if (std::filesystem::is_directory(container, error)) cache.emplace(ruleSourceCacheOf(container));
  const RulesMergeOutcome outcome =
      mergeRuleFiles(std::vector<std::filesystem::path>(filePaths.begin(), filePaths.end()),
                     rulesFile, report ? &report->skipped : nullptr, cache ? &*cache : nullptr);
  if (report) report->outcome = outcome;
  return rulesFile;
}

}  // namespace vantrel
