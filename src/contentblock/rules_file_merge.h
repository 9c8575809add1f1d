#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "contentblock/rule_source_cache.h"

namespace vantrel {

struct SkippedRuleFile {
  std::filesystem::path path;
  std::string reason;  // in words: "not a regular file", "not JSON: ...", "an empty array", ...
};

enum class RulesMergeOutcome {
  Written,         // the destination now holds the merged array
  NothingToWrite,  // no source gave an element; nothing was touched
  WriteFailed,     // the destination keeps its previous content; no temporary file is left
};

struct RulesMergeReport {
  RulesMergeOutcome outcome = RulesMergeOutcome::NothingToWrite;
  std::vector<SkippedRuleFile> skipped;
};

// Merges the top-level JSON arrays of the files at `sources`, in the given order, into one
// pretty-printed JSON array (one value per line) and puts it at `destination` as a whole (see
// AtomicFile). Elements are copied as they are (integers beyond 64 bits with their digits), in
// order; nothing is added, removed or deduplicated. A source is read by the JSON acceptance rules
// of json_text.h (a leading byte-order mark is left out). A source that cannot be read, is not
// a regular file, is not JSON or whose top level is not an array is skipped, and so is an empty
// array; `skipped`, when given, receives each skipped source and why, in order.
//
// With `cache`, a source whose piece the cache holds for its version is neither read nor
// validated again: its elements are copied from the cache as they were written before; each
// source read is remembered there with the new file. The output is the same byte for byte. A
// merge whose output equals the rules file in place keeps that file (see RulesFileOutput).
//
// Streams: the sources are read, validated and re-indented on a few threads of their own (see
// SourceLanes), each holding one source with the parser's index of it, while the calling thread
// writes the output to the disk in order as it is produced. Call from one thread at a time per
// destination (other processes may merge into it at once: the last to finish puts its file in
// place).
RulesMergeOutcome mergeRuleFiles(const std::vector<std::filesystem::path>& sources,
                                 const std::filesystem::path& destination,
                                 std::vector<SkippedRuleFile>* skipped = nullptr,
                                 RuleSourceCache* cache = nullptr);

}  // namespace vantrel
