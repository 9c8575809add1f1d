// The merge of one rule file on any bytes: it writes exactly the elements of a JSON array, leaves
// the destination alone otherwise, and never leaves a temporary file behind.
#include <cstddef>
#include <cstdint>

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
  require(!elements || outcome == vantrel::RulesMergeOutcome::Written,
          "a non-empty array of rules is written");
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
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    (void)entry;
    ++entries;
  }
  require(entries == (outcome == vantrel::RulesMergeOutcome::Written ? 2u : 1u),
          "no temporary file outlives the merge");
  return 0;
}
