#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vantrel {

enum class FileRead { Read, Missing, Failed };
// Reads a whole regular file into `bytes`. Missing when there is no such file, Failed when it
// exists but cannot be read (or is not a regular file); `bytes` is then empty.
FileRead readWholeFile(const std::filesystem::path& path, std::string& bytes);

// The whole content of a regular file; nothing when it is missing or cannot be read.
std::optional<std::string> readFile(const std::filesystem::path& path);

}  // namespace vantrel
