/*
 * Replaces files by writing a hidden sibling and renaming it over the target. The order is
 * create(), any number of write() calls, then one commit(); an object destroyed before a
 * successful commit removes its temporary file. The first write error sticks in failed_, so later
 * writes do nothing and commit() refuses the rename. Creating a file also sweeps leftovers of
 * earlier writers, which are recognised by the name prefix, the process id after it and the file
 * lock.
 */
#include "platform/atomic_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <string>

namespace vantrel {

// A rename changes the directory, not the file, so flushing the file alone would not make the new
// name survive a crash.
void syncDirectory(const std::filesystem::path& directory) {
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

namespace {

// For the target "data.db" this gives ".data.db.tmp-"; create() appends the process id, a dash and
// six characters that mkostemp() fills in.
std::string temporaryPrefix(const std::filesystem::path& target) {
  std::string prefix = ".";
  prefix += target.filename().string();
  prefix += ".tmp-";
  return prefix;
}

// The process id in a temporary file's name (after the prefix); 0 when there is none, as in the
// names of earlier versions.
pid_t writerOf(std::string_view rest) {
  pid_t pid = 0;
  auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
  return error == std::errc() && end < rest.data() + rest.size() && *end == '-' ? pid : 0;
}

// Signal 0 delivers nothing and only tests for existence; EPERM means that the process exists but
// may not be signalled by this one.
bool processIsAlive(pid_t pid) {
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace

void removeStaleTemporaryFiles(const std::filesystem::path& target) {
  const std::filesystem::path directory =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  const std::string prefix = temporaryPrefix(target);
  DIR* entries = ::opendir(directory.c_str());
  if (!entries) return;
  while (const dirent* entry = ::readdir(entries)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(prefix)) continue;
    const pid_t writer = writerOf(name.substr(prefix.size()));
    // The check for a positive id matters because kill() takes zero and negative numbers as
    // process groups. A name without a usable id goes on to the lock test below.
    if (writer == ::getpid() || (writer > 0 && processIsAlive(writer))) continue;
    const std::filesystem::path path = directory / std::string(name);
    // O_NONBLOCK keeps a pipe with a matching name from stalling the sweep, and O_NOFOLLOW makes
    // the open fail on a symbolic link.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    // A writer of another process (one whose id we cannot see) holds its file locked.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
    ::close(fd);
  }
  ::closedir(entries);
}

std::unique_ptr<AtomicFile> AtomicFile::create(const std::filesystem::path& target, mode_t mode) {
  removeStaleTemporaryFiles(target);
  std::string name = temporaryPrefix(target);
  name += std::to_string(::getpid());
  name += "-XXXXXX";
  std::string pattern = (target.parent_path() / name).string();
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return nullptr;
  // Held until the file is closed, so that no sweep in another process takes it for stale.
  ::flock(fd, LOCK_EX | LOCK_NB);
  auto file = std::unique_ptr<AtomicFile>(new AtomicFile(target, pattern, fd));
  // mkostemp() creates the file readable and writable by its owner only, so the wanted mode is set
  // here, unaffected by the umask. On failure the destructor removes the file.
  if (::fchmod(fd, mode) != 0) return nullptr;
  return file;
}

AtomicFile::AtomicFile(std::filesystem::path target, std::filesystem::path temporary, int fd)
    : target_(std::move(target)), temporary_(std::move(temporary)), fd_(fd) {}

AtomicFile::~AtomicFile() {
  if (!committed_) discard();
}

bool AtomicFile::write(std::string_view bytes) {
  // One call may take only part of the bytes, so the loop advances by what was written. An
  // interrupted call is repeated; a result of zero counts as failure, which keeps the loop from
  // spinning.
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
    // With writes of 3 MiB each, the first range starts after the third (0 to 9 MiB) and the next
    // after the sixth (9 to 18 MiB).
    startedWriteBack_ = size_;
  }
#endif
  return !failed_;
}

bool AtomicFile::commit(Durability durability) {
  if (committed_) return true;
  const bool flushed = durability == Durability::Flushed;
  bool ok = !failed_ && (!flushed || ::fsync(fd_) == 0);
  // The close stands before "&& ok" so that it runs even after a failure; its own error also
  // prevents the rename. Clearing fd_ next keeps discard() from closing the number again.
  ok = ::close(fd_) == 0 && ok;
  fd_ = -1;
  // Both names lie in the same directory, which lets rename() swap the target in a single step.
  if (ok) ok = ::rename(temporary_.c_str(), target_.c_str()) == 0;
  if (!ok) {
    failed_ = true;
    discard();
    return false;
  }
  committed_ = true;
  if (flushed)
    syncDirectory(target_.has_parent_path() ? target_.parent_path() : std::filesystem::path("."));
  return true;
}

void AtomicFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (temporary_.empty()) return;
  ::unlink(temporary_.c_str());
  // The emptied path marks the file as gone, so the destructor's call after a failed commit() does
  // not unlink that name a second time.
  temporary_.clear();
}

bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  std::unique_ptr<AtomicFile> file = AtomicFile::create(path, mode);
  // Stops at the first step that fails; the file object then goes out of scope and removes what
  // was written.
  return file && file->write(bytes) && file->commit();
}

}  // namespace vantrel
