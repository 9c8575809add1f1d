#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/read_file.h"

namespace vantrel {

// What the rules-file merge remembers between runs about its sources: which versions of which
// files it found to be valid JSON arrays with at least one element, so that the same version
// is not validated again. A source is known by its path and its version (device, inode, size and
// the modification and change times in nanoseconds); any change of the file gives it another
// version.
//
// A file rewritten at the same size within one tick of the file system's clock keeps its times.
// So a version is taken on the cache's word only when its times are safely older (kRacySlack)
// than the moment the cache looked at the file: any later write then stamps newer times. A
// version too young for that is validated again, and remembered with the later moment.
//
// The entries are derived data, one small file per source in `directory` (made when first
// needed). Each is checked as a whole (its framing, a checksum, the source's path and version);
// an entry that is missing, damaged, truncated or about another file is ignored, and the source
// is validated as if it had never been seen. Entries are replaced atomically (not flushed to
// disk: a torn one is ignored), so several processes may use one directory at once. At most
// kMaxEntries are kept; beyond that the oldest go.
//
// Not thread-safe; one object per merge.
class RuleSourceCache {
 public:
  using WallClock = std::function<std::chrono::nanoseconds()>;  // since the Unix epoch

  // `now`: the clock that file times are stamped by (the system's real time); tests may move it.
  explicit RuleSourceCache(std::filesystem::path directory, WallClock now = systemRealTime);

  // The time to take before reading a source whose validity may be remembered.
  std::chrono::nanoseconds now() const { return now_(); }

  // Whether `version` of the file at `source` was found valid, and is old enough to be trusted.
  bool vouchesFor(const std::filesystem::path& source, const FileVersion& version) const;

  // Remembers that `version` of `source` is valid, as read after `lookedAt` (from now()). Failures
  // are ignored: the cache only saves work.
  void remember(const std::filesystem::path& source, const FileVersion& version,
                std::chrono::nanoseconds lookedAt);

  // How many sources vouchesFor() answered yes for.
  std::size_t vouched() const { return vouched_; }

  const std::filesystem::path& directory() const { return directory_; }

  static std::chrono::nanoseconds systemRealTime();

  // Two seconds: the stamps of the coarsest file systems in use (FAT's), and far more than the
  // tick of the clock that finer ones stamp by.
  static constexpr std::chrono::nanoseconds kRacySlack = std::chrono::seconds(2);
  static constexpr std::size_t kMaxEntries = 64;

 private:
  std::filesystem::path entryPath(const std::string& sourceKey) const;
  void removeOldestEntries() const;

  std::filesystem::path directory_;
  WallClock now_;
  mutable std::size_t vouched_ = 0;
};

}  // namespace vantrel
