/*
 * Supports the fuzz targets with a scratch folder, whole-file writes, a property check and a
 * comparison that tolerates NaN. The folder is made at the first call of scratchFolder and its
 * path kept in a static, so later calls return the same one. A failed write goes through require,
 * which aborts, so a target goes on only while its checks hold.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace vantrel::fuzz {

namespace {

std::filesystem::path makeScratchFolder() {
  // In memory where there is a memory file system: a merge or a save syncs each file it writes.
  std::error_code status;
  // The error_code overload answers false for a missing /dev/shm instead of throwing.
  const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", status)
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
  // mkdtemp overwrites the six X's in place, so it needs a writable string, which then holds the
  // folder's name.
  std::string pattern = (base / "vantrel-fuzz-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("vantrel fuzz: cannot make a scratch folder");
    std::abort();
  }
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(scratchFolder(), ignored);
  });
  return pattern;
}

}  // namespace

const std::filesystem::path& scratchFolder() {
  static const std::filesystem::path folder = makeScratchFolder();
  return folder;
}

void writeWholeFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing first flushes the buffer, so a failure at that point also shows in the state tested
  // next.
  out.close();
  require(static_cast<bool>(out), "the input can be written to the scratch folder");
}

void require(bool holds, const char* property, std::string_view detail) {
  if (holds) return;
  std::fprintf(stderr, "vantrel fuzz: property broken: %s%s%.*s\n", property,
               detail.empty() ? "" : ": ", static_cast<int>(detail.size()), detail.data());
  std::abort();
}

bool sameValue(const Value& a, const Value& b) {
  if (a.isReal() && b.isReal() && std::isnan(a.doubleValue()) && std::isnan(b.doubleValue()))
    return true;
  if (a.isDate() && b.isDate() && std::isnan(a.asDate()->secondsSince1970) &&
      std::isnan(b.asDate()->secondsSince1970))
    return true;
  // Elements are compared through sameValue, so a NaN nested at depth still matches; the
  // four-iterator form makes arrays of different lengths unequal.
  if (const ValueArray* array = a.asArray(); array && b.isArray())
    return std::equal(array->begin(), array->end(), b.asArray()->begin(), b.asArray()->end(),
                      sameValue);
  if (const ValueDictionary* dictionary = a.asDictionary(); dictionary && b.isDictionary())
    return std::equal(dictionary->begin(), dictionary->end(), b.asDictionary()->begin(),
                      b.asDictionary()->end(), [](const Member& x, const Member& y) {
                        return x.first == y.first && sameValue(x.second, y.second);
                      });
  return a == b;
}

}  // namespace vantrel::fuzz
