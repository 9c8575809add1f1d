/*
 * Reads files through POSIX descriptors and identifies their versions from stat data. Path and
 * descriptor lookups share versionOf(), so their results can be compared with each other.
 * Interrupted reads are retried, and other errors come back as return values rather than
 * exceptions.
 */
#include "platform/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vantrel {

namespace {

FileVersion versionOf(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev),
          static_cast<std::uint64_t>(status.st_ino),
          static_cast<std::uint64_t>(status.st_size),
          status.st_mtim.tv_sec,
          status.st_mtim.tv_nsec,
          status.st_ctim.tv_sec,
          status.st_ctim.tv_nsec};
}

}  // namespace

std::optional<FileVersion> fileVersion(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return versionOf(status);
}

std::optional<FileVersion> fileVersion(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return std::nullopt;
  return versionOf(status);
}

bool readAt(int fd, char* into, std::size_t size, std::uint64_t offset) {
  while (size > 0) {
    // pread() may return fewer bytes than asked, hence the loop; it also leaves the descriptor's
    // own file position alone.
    const ssize_t got = ::pread(fd, into, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    // Zero means the file ended before `size` bytes were read; part of `into` may already be
    // filled.
    if (got <= 0) return false;
    into += got;
    size -= static_cast<std::size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
  return true;
}

FileRead readWholeFile(const std::filesystem::path& path, std::string& bytes,
                       FileVersion* version) {
  bytes.clear();
  // Without O_NONBLOCK, opening a named pipe would wait for a writer that may never come.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? FileRead::Missing : FileRead::Failed;
  struct stat status {};
  // Checked on the open descriptor, not the path, so the file examined is the one that is read.
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return FileRead::Failed;
  }
  // Taken before the first read, so a change made during reading gives the file a version other
  // than this one.
  if (version) *version = versionOf(status);
  // Read straight into the string, sized for the file (one more byte shows its end at once).
  bytes.resize(static_cast<std::size_t>(status.st_size) + 1);
  std::size_t filled = 0;
  for (;;) {
    // A full buffer must grow first, because a read of zero bytes would return 0 and look like the
    // end. A 10-byte file gets 11 bytes: one read fills 10, the next returns 0 with no growth.
    if (filled == bytes.size()) bytes.resize(bytes.size() * 2);
    ssize_t count = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (count < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      bytes.clear();
      return FileRead::Failed;
    }
    if (count == 0) break;
    filled += static_cast<std::size_t>(count);
  }
  bytes.resize(filled);
  ::close(fd);
  return FileRead::Read;
}

std::optional<std::string> readFile(const std::filesystem::path& path) {
  std::string bytes;
  if (readWholeFile(path, bytes) != FileRead::Read) return std::nullopt;
  return bytes;
}

}  // namespace vantrel
