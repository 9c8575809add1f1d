#include "platform/atomic_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace vantrel {

void syncDirectory(const std::filesystem::path& directory) {
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::unique_ptr<AtomicFile> AtomicFile::create(const std::filesystem::path& target, mode_t mode) {
  std::string name = ".";
  name += target.filename().string();
  name += ".tmp-XXXXXX";
  std::string pattern = (target.parent_path() / name).string();
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return nullptr;
  auto file = std::unique_ptr<AtomicFile>(new AtomicFile(target, pattern, fd));
  if (::fchmod(fd, mode) != 0) return nullptr;
  return file;
}

AtomicFile::AtomicFile(std::filesystem::path target, std::filesystem::path temporary, int fd)
    : target_(std::move(target)), temporary_(std::move(temporary)), fd_(fd) {}

AtomicFile::~AtomicFile() {
  if (!committed_) discard();
}

bool AtomicFile::write(std::string_view bytes) {
  while (!failed_ && !bytes.empty()) {
    ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      failed_ = true;
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
    size_ += static_cast<std::size_t>(written);
  }
#ifdef SYNC_FILE_RANGE_WRITE
  // Starts writing back what has gathered, while the caller produces more, so that commit()'s
  // flush has little left to wait for.
  if (!failed_ && size_ - startedWriteBack_ >= kWriteBackStep) {
    ::sync_file_range(fd_, static_cast<off_t>(startedWriteBack_),
                      static_cast<off_t>(size_ - startedWriteBack_), SYNC_FILE_RANGE_WRITE);
    startedWriteBack_ = size_;
  }
#endif
  return !failed_;
}

bool AtomicFile::commit() {
  if (committed_) return true;
  bool ok = !failed_ && ::fsync(fd_) == 0;
  ok = ::close(fd_) == 0 && ok;
  fd_ = -1;
  if (ok) ok = ::rename(temporary_.c_str(), target_.c_str()) == 0;
  if (!ok) {
    failed_ = true;
    discard();
    return false;
  }
  committed_ = true;
  syncDirectory(target_.has_parent_path() ? target_.parent_path() : std::filesystem::path("."));
  return true;
}

void AtomicFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (temporary_.empty()) return;
  ::unlink(temporary_.c_str());
  temporary_.clear();
}

bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  std::unique_ptr<AtomicFile> file = AtomicFile::create(path, mode);
  return file && file->write(bytes) && file->commit();
}

}  // namespace vantrel
