#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/atomic_file.h"
#include "platform/read_file.h"

namespace vantrel {

// File primitives of the host's stores, beside the core's atomic replacement and reading.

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
