#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "contentblock/content_hash.h"
#include "platform/atomic_file.h"

namespace vantrel {

// The rules file as a merge produces it: the bytes given to write() become the file at
// `destination` as a whole when commit() succeeds (through an AtomicFile), and until then a
// reader sees the previous file.
//
// While the bytes equal those of the file already there (a regular file of ours with the mode
// a merge gives), nothing is written: when they all do, commit() keeps that file and flushes it
// to disk instead of writing the same bytes again (and sweeps the temporary files that killed
// writers of it left, as a new file would). At the first difference the bytes equal so far
// are copied into a temporary file and the rest follows them there (and the existing file's
// cached pages are dropped on a thread of the object's own, as the rename would drop them). Either
// way the file is on disk when commit() returns.
//
// Also hashes the output in blocks of kBlockSize (the last one shorter), so that a later merge can
// check the file's bytes before it takes them again. Not thread-safe.
class RulesFileOutput {
 public:
  static constexpr std::size_t kBlockSize = 1 << 20;

  explicit RulesFileOutput(std::filesystem::path destination);
  ~RulesFileOutput();
  RulesFileOutput(const RulesFileOutput&) = delete;
  RulesFileOutput& operator=(const RulesFileOutput&) = delete;

  // Appends bytes. False when they could not be written (commit() then fails).
  bool write(std::string_view bytes);

  enum class Committed {
    Failed,    // the destination keeps its previous content; no temporary file is left
    Replaced,  // a new file with the bytes is in place
    Kept,      // the file in place already held the bytes
  };
  Committed commit();

  // The bytes given so far, and the hashes of their blocks (after commit()).
  std::uint64_t size() const { return size_; }
  const std::vector<std::uint64_t>& blockHashes() const { return blockHashes_; }

 private:
  bool matches(std::string_view bytes);
  bool startWriting(std::string_view pending);
  bool existingIsInPlace() const;
  void forgetExisting();
  void hash(std::string_view bytes);

  std::filesystem::path destination_;
  int existing_ = -1;  // open while the bytes may still equal it
  std::uint64_t existingSize_ = 0;
  std::unique_ptr<AtomicFile> file_;
  std::uint64_t size_ = 0;
  bool failed_ = false;
  std::unique_ptr<char[]> compared_;
  ContentHash block_;
  std::size_t inBlock_ = 0;
  std::vector<std::uint64_t> blockHashes_;
  std::jthread dropping_;  // drops the replaced file's cached pages (see forgetExisting)
};

}  // namespace vantrel
