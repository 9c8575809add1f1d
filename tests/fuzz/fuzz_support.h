#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/value.h"

namespace vantrel::fuzz {

// The fuzzer's input as text.
inline std::string_view textOf(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A folder of this process's own, emptied and removed when the process exits; for the targets
// that read their input from a file.
const std::filesystem::path& scratchFolder();

// Writes `bytes` as the whole content of `path`; aborts when it cannot (the target would test
// nothing).
void writeWholeFile(const std::filesystem::path& path, std::string_view bytes);

// A property every input must keep: when it does not, names it on standard error and aborts, so
// that libFuzzer keeps the input as a crash. `detail` (a key, say) follows the property's name.
void require(bool holds, const char* property, std::string_view detail = {});

// Whether two values are equal, taking a NaN (a real or a date's seconds) for equal to a NaN: a
// file may hold one (the store reads it as it is), and a NaN never equals itself.
bool sameValue(const Value& a, const Value& b);

}  // namespace vantrel::fuzz
