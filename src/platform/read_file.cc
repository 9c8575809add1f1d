#include "platform/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vantrel {

FileRead readWholeFile(const std::filesystem::path& path, std::string& bytes) {
  bytes.clear();
  // Without O_NONBLOCK, opening a named pipe would wait for a writer that may never come.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? FileRead::Missing : FileRead::Failed;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return FileRead::Failed;
  }
  char buffer[16384];
  for (;;) {
    ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      bytes.clear();
      return FileRead::Failed;
    }
    if (count == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(fd);
  return FileRead::Read;
}

std::optional<std::string> readFile(const std::filesystem::path& path) {
  std::string bytes;
  if (readWholeFile(path, bytes) != FileRead::Read) return std::nullopt;
  return bytes;
}

}  // namespace vantrel
