#pragma once

#include <filesystem>
#include <vector>

namespace vantrel {

enum class RulesMergeOutcome {
  Written,         // the destination now holds the merged array
  NothingToWrite,  // no source gave an element; nothing was touched
  WriteFailed,     // the destination keeps its previous content; no temporary file is left
};

// Merges the top-level JSON arrays of the files at `sources`, in the given order, into one
// pretty-printed JSON array (one value per line) and puts it at `destination` as a whole (see
// AtomicFile). Elements are copied as they are, in order; nothing is added, removed or
// deduplicated. A source that cannot be read, is not a regular file, is not valid UTF-8 JSON or
// whose top level is not an array is skipped.
//
// Streams: one source is in memory at a time, with the parser's index of it; the output goes to
// the disk as it is produced. Call from one thread at a time per destination.
RulesMergeOutcome mergeRuleFiles(const std::vector<std::filesystem::path>& sources,
                                 const std::filesystem::path& destination);

}  // namespace vantrel
