/*
 * Sets damaged files aside, creates private directories and checks names that are about to become
 * path components.
 */
#include "platform/host/host_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vantrel {

std::optional<std::filesystem::path> moveAsideCorrupt(const std::filesystem::path& path) {
  // For "a.plist" it tries "a.plist.corrupt", then "a.plist.2.corrupt", up to number 999. Only a
  // taken name leads to the next try; any other error gives up.
  for (int n = 1; n < 1000; ++n) {
    std::filesystem::path target = path;
    target += n == 1 ? ".corrupt" : "." + std::to_string(n) + ".corrupt";
    // link() never replaces an existing file, unlike rename().
    if (::link(path.c_str(), target.c_str()) == 0) {
      ::unlink(path.c_str());
      syncDirectory(path.has_parent_path() ? path.parent_path() : ".");
      return target;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

bool createDirectories(const std::filesystem::path& directory) {
  std::error_code error;
  if (std::filesystem::is_directory(directory, error)) return true;
  // For "/a/b" this makes "/", "/a" and "/a/b" in turn, so new parents get mode 0700 too. EEXIST
  // also covers a directory that another process made meanwhile, and the last check catches an
  // existing file that is no directory.
  std::filesystem::path partial;
  for (const auto& component : directory) {
    partial /= component;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return std::filesystem::is_directory(directory, error);
}

// A NUL is refused because system calls would end the name there.
bool isPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace vantrel
