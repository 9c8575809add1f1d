#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>

namespace vantrel {

// A file replaced as a whole: the bytes go to a temporary file in the target's directory, which
// commit() flushes to disk and renames over the target, then flushes the directory, so a reader
// in this process or another sees either the old file or the new one, never a part. A temporary
// file is named ".NAME.tmp-PID-XXXXXX" (NAME the target's name, PID the writer's process id) and
// never equals the target's name; one that is not committed is removed. A killed writer leaves
// its file behind, which no reader takes for the target and the next create() for the same
// target sweeps (removeStaleTemporaryFiles). Not thread-safe.
class AtomicFile {
 public:
  // Creates the temporary file for `target`, with `mode`, after sweeping the stale temporary
  // files of earlier writers of it. Null when it cannot be created (the directory must exist).
  static std::unique_ptr<AtomicFile> create(const std::filesystem::path& target,
                                            mode_t mode = 0644);
  // Removes the temporary file unless it was committed.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Appends bytes. False when they could not be written (commit() then fails).
  bool write(std::string_view bytes);
  // How commit() leaves the file: flushed to disk with the directory (the default), or only put
  // in place, for derived data that a reader checks and can make again (after a crash such a
  // file may be empty or short).
  enum class Durability { Flushed, Unflushed };
  // Flushes the file to disk and puts it in the target's place. False when that failed or an
  // earlier write did; the temporary file is then removed and the target left as it was.
  bool commit(Durability durability = Durability::Flushed);

 private:
  AtomicFile(std::filesystem::path target, std::filesystem::path temporary, int fd);
  void discard();

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  static constexpr std::size_t kWriteBackStep = 8 << 20;

  int fd_;
  std::size_t size_ = 0;
  std::size_t startedWriteBack_ = 0;
  bool failed_ = false;
  bool committed_ = false;
};

// Replaces `path` with `bytes` through an AtomicFile with `mode`. False when any step failed; the
// old file is then untouched and no temporary file is left behind.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode);

// Removes the temporary files that writers of `target` left behind when they were killed: those
// that no live writer holds. A writer holds its file locked (flock) while it writes and its
// process id is in the name, so neither a file being written nor one about to be renamed is
// touched. Failures are ignored.
void removeStaleTemporaryFiles(const std::filesystem::path& target);

// Flushes the entries of a directory to disk, which makes a rename or a link in it durable. A
// failure is ignored: it does not undo what happened in the directory.
void syncDirectory(const std::filesystem::path& directory);

}  // namespace vantrel
