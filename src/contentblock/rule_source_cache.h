#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/read_file.h"

namespace vantrel {

// What the rules-file merge keeps between runs, so that a source it has seen is neither
// validated nor re-indented again: the last rules file it wrote, linked into `directory` (the
// store; a link, not a copy, so it takes no room of its own while it is the rules file), and an
// index that tells for each source merged into it the source's version and where its re-indented
// elements (its piece) lie in the store, with a hash of each of the store's blocks.
//
// A source is known by its path and its version (device, inode, size and the modification and
// change times in nanoseconds). A file rewritten at the same size within one tick of the file
// system's clock keeps its times, so a piece is taken only when the version's times are safely
// older (kRacySlack) than the moment the merge looked at the source: any later write then stamps
// newer times. A version too young for that is validated again.
//
// A piece's bytes are checked against the block hashes as they are read: a store changed in
// place, truncated or replaced shows as damage, and the merge then starts again without pieces.
// An index that is missing, damaged, truncated or not about its store is ignored. The index is
// replaced atomically and not flushed (it is derived data: a torn one is ignored), so several
// processes may use one directory at once; the last to remember wins, and stores no index names
// are removed.
//
// Not thread-safe. One object may serve merge after merge: each reads the index as it is then.
class RuleSourceCache {
 public:
  using WallClock = std::function<std::chrono::nanoseconds()>;  // since the Unix epoch

  // `now`: the clock that file times are stamped by (the system's real time); tests may move it.
  explicit RuleSourceCache(std::filesystem::path directory, WallClock now = systemRealTime);
  ~RuleSourceCache();
  RuleSourceCache(const RuleSourceCache&) = delete;
  RuleSourceCache& operator=(const RuleSourceCache&) = delete;

  // The time to take before reading a source whose piece may be remembered.
  std::chrono::nanoseconds now() const { return now_(); }

  struct Piece {
    FileVersion version;
    std::chrono::nanoseconds lookedAt{0};  // the source was read after this moment
    std::uint64_t offset = 0, length = 0;  // in the rules file
  };

  // The piece of `version` of the file at `source`, when the store holds one that is old enough
  // to be trusted.
  std::optional<Piece> pieceFor(const std::filesystem::path& source, const FileVersion& version);

  // Hands the bytes of `piece` (from pieceFor) to `emit`, in order, each block checked against its
  // hash first. False when the store turned out damaged or `emit` returned false; `emit` may
  // have received a part of the piece.
  bool readPiece(const Piece& piece, const std::function<bool(std::string_view)>& emit);

  // Remembers the rules file now at `rulesFile` (`size` bytes whose blocks hash to
  // `blockHashes`) as the store of `pieces`, each a source's path with its piece in that file.
  // Failures are ignored: the cache only saves work.
  void remember(const std::filesystem::path& rulesFile,
                const std::vector<std::pair<std::filesystem::path, Piece>>& pieces,
                const std::vector<std::uint64_t>& blockHashes, std::uint64_t size);

  // How many pieces pieceFor() gave.
  std::size_t vouched() const { return vouched_; }

  const std::filesystem::path& directory() const { return directory_; }

  static std::chrono::nanoseconds systemRealTime();

  // Two seconds: the stamps of the coarsest file systems in use (FAT's), and far more than the
  // tick of the clock that finer ones stamp by.
  static constexpr std::chrono::nanoseconds kRacySlack = std::chrono::seconds(2);
  static constexpr std::size_t kBlockSize = 1 << 20;  // as RulesFileOutput hashes them

  // The index's name in `directory`.
  static constexpr const char* kIndexName = "index";

 private:
  struct Store;
  static bool decodeIndex(std::string_view bytes, Store& store,
                          std::vector<std::pair<std::string, Piece>>& entries);
  void load();
  std::optional<std::string> linkStore(const std::filesystem::path& rulesFile);
  void removeOtherStores(const std::string& kept) const;

  std::filesystem::path directory_;
  WallClock now_;
  bool loaded_ = false;
  std::string indexBytes_;  // as read
  std::unique_ptr<Store> store_;
  std::unordered_map<std::string, Piece> pieces_;  // by the source's absolute path
  std::size_t vouched_ = 0;
};

}  // namespace vantrel
