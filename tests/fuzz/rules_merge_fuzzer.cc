// The merge of one rule file on any bytes: it writes exactly the elements of a JSON array the
// parser accepts (whether the merge checked it from the parser's index alone or parsed it whole),
// leaves the destination alone otherwise, and never leaves a temporary file behind. Through the
// cache, once remembering the source and once taking it from the cache, over what the previous
// input left, it writes the same bytes.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "contentblock/rule_source_cache.h"
#include "contentblock/rules_file_merge.h"
#include "fuzz_support.h"
#include "platform/json.h"
#include "platform/read_file.h"

using vantrel::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path& folder = vantrel::fuzz::scratchFolder();
  const std::filesystem::path source = folder / "rules.json";
  const std::filesystem::path destination = folder / "Blocker.json";
  const std::string_view text = vantrel::fuzz::textOf(data, size);
  vantrel::fuzz::writeWholeFile(source, text);
  std::filesystem::remove(destination);

  const vantrel::RulesMergeOutcome outcome = vantrel::mergeRuleFiles({source}, destination);

  require(outcome != vantrel::RulesMergeOutcome::WriteFailed, "the merge writes to a sound disk");
  const std::optional<vantrel::Value> rules = vantrel::readJson(text);
  const bool elements = rules && rules->isArray() && !rules->asArray()->empty();
  require(elements == (outcome == vantrel::RulesMergeOutcome::Written),
          "a non-empty array of rules is written, and nothing else");
  if (outcome == vantrel::RulesMergeOutcome::Written) {
    const std::optional<std::string> merged = vantrel::readFile(destination);
    require(merged.has_value(), "the merged file is there");
    const std::optional<vantrel::Value> written = vantrel::readJson(*merged);
    require(written && written->isArray(), "the merged file is a JSON array");
    require(!rules || *written == *rules,
            "the merged file holds the source's elements as they are");
  } else {
    require(!std::filesystem::exists(destination), "a merge with nothing to write writes nothing");
  }
  std::size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename() != "cached") ++entries;
  require(entries == (outcome == vantrel::RulesMergeOutcome::Written ? 2u : 1u),
          "no temporary file outlives the merge");

  // A source of a name of its own each time, so that no earlier input's piece is its; the clock
  // a minute ahead lets the cache take the piece it has just remembered.
  static unsigned round = 0;
  const std::filesystem::path cachedFolder = folder / "cached";
  std::filesystem::create_directories(cachedFolder / "container");
  const std::filesystem::path cachedSource = cachedFolder / ("rules-" + std::to_string(round++));
  const std::filesystem::path cachedDestination = cachedFolder / "container" / "Blocker.json";
  vantrel::fuzz::writeWholeFile(cachedSource, text);
  const std::optional<std::string> before = vantrel::readFile(cachedDestination);
  for (int pass = 0; pass < 2; ++pass) {
    vantrel::RuleSourceCache cache(cachedFolder / "cache", [] {
      return vantrel::RuleSourceCache::systemRealTime() + std::chrono::minutes(1);
    });
    const vantrel::RulesMergeOutcome cached =
        vantrel::mergeRuleFiles({cachedSource}, cachedDestination, nullptr, &cache);
    require(cached == outcome, "the cached merge has the same outcome");
    require(
        cache.vouched() == (pass == 1 && outcome == vantrel::RulesMergeOutcome::Written ? 1u : 0u),
        "the second cached merge takes the source from the cache");
    const std::optional<std::string> merged = vantrel::readFile(cachedDestination);
    if (outcome == vantrel::RulesMergeOutcome::Written)
      require(merged == vantrel::readFile(destination), "the cached merge writes the same bytes");
    else
      require(merged == before, "a cached merge with nothing to write writes nothing");
  }
  std::filesystem::remove(cachedSource);
  for (const auto& entry : std::filesystem::directory_iterator(cachedFolder / "container"))
    require(entry.path().filename() == "Blocker.json",
            "no temporary file outlives the cached merge");
  return 0;
}
