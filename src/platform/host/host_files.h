#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// File primitives of the host's stores.

// Writes `bytes` to `path` so that a reader, in this process or another, sees either the old file
// or the new one and never a part of it: a temporary file in the same directory, flushed to disk,
// then renamed over `path`, and the directory flushed. The new file gets `mode`. False when any
// step failed (`error` then says which); the old file is then untouched and no temporary file is
// left behind. The directory must exist.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode,
                         std::string* error = nullptr);

enum class FileRead { Read, Missing, Failed };
// Reads a whole file into `bytes`. Missing when there is no such file, Failed when it exists but
// cannot be read.
FileRead readWholeFile(const std::filesystem::path& path, std::string& bytes);

// Moves a damaged file out of the way, keeping it next to its place as "<name>.corrupt" (or
// "<name>.2.corrupt", ".3.corrupt", ... when that is taken): an earlier one is never replaced.
// The new path, or nothing when the file could not be moved.
std::optional<std::filesystem::path> moveAsideCorrupt(const std::filesystem::path& path);

// Creates the directory and its parents with mode 0700 (as far as they are missing). False when
// it does not exist as a directory afterwards.
bool createDirectories(const std::filesystem::path& directory);

// Whether a file name is one plain path component: not empty, not "." or "..", no '/' or NUL.
bool isPlainFileName(std::string_view name);

}  // namespace vantrel
