#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>

namespace vantrel {

// A file replaced as a whole: the bytes go to a temporary file in the target's directory, which
// commit() flushes to disk and renames over the target, so a reader sees either the old file or
// the new one, never a part. A temporary file has a name that starts with a dot and never equals
// the target's; one that is not committed is removed (a killed process leaves it behind, and no
// reader takes it for the target). Not thread-safe.
class AtomicFile {
 public:
  // Creates the temporary file for `target`. Null when it cannot be created.
  static std::unique_ptr<AtomicFile> create(const std::filesystem::path& target);
  // Removes the temporary file unless it was committed.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Appends bytes. False when they could not be written (the file is then discarded).
  bool write(std::string_view bytes);
  // Flushes the file to disk and puts it in the target's place. False when that failed or an
  // earlier write did; the temporary file is then removed and the target left as it was.
  bool commit();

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

}  // namespace vantrel
