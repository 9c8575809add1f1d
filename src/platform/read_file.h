#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vantrel {

// One version of a file: a file replaced by a rename over it, or changed in place, has another.
struct FileVersion {
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t modifiedSeconds = 0, modifiedNanoseconds = 0, changedSeconds = 0,
               changedNanoseconds = 0;
  friend bool operator==(const FileVersion&, const FileVersion&) = default;
};

// The version of the file at `path` now; nothing when there is none.
std::optional<FileVersion> fileVersion(const std::filesystem::path& path);
// The version of the open file `fd`; nothing when it cannot be asked.
std::optional<FileVersion> fileVersion(int fd);

enum class FileRead { Read, Missing, Failed };
// Reads a whole regular file into `bytes`. Missing when there is no such file, Failed when it
// exists but cannot be read (or is not a regular file); `bytes` is then empty. `version`, when
// given, receives the version that was read.
FileRead readWholeFile(const std::filesystem::path& path, std::string& bytes,
                       FileVersion* version = nullptr);

// Reads exactly `size` bytes of the open file `fd` at `offset` into `into`; false at the end of
// the file or on an error.
bool readAt(int fd, char* into, std::size_t size, std::uint64_t offset);

// The whole content of a regular file; nothing when it is missing or cannot be read.
std::optional<std::string> readFile(const std::filesystem::path& path);

}  // namespace vantrel
