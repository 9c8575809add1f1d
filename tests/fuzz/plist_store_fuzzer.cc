// The property-list store over a file of any bytes: the store opens with the file's values or
// moves the file aside as damaged, never aborts, and what a save writes reads back equal. A
// binary file that both the store's own reader and libplist read, they read as the same value.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "platform/host/plist_file_store.h"
#include "platform/host/plist_value.h"

using vantrel::fuzz::require;

namespace {
// The key each input's save sets.
constexpr std::string_view kSavedKey = "fuzz.saved";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path& folder = vantrel::fuzz::scratchFolder();
  const std::filesystem::path file = folder / "store.plist";
  const std::filesystem::path corrupt = folder / "store.plist.corrupt";
  std::filesystem::remove(corrupt);
  const std::string_view bytes = vantrel::fuzz::textOf(data, size);
  vantrel::fuzz::writeWholeFile(file, bytes);
  const std::optional<vantrel::Value> parsed = vantrel::valueFromPlistData(bytes);
  const vantrel::ValueDictionary* values = parsed ? parsed->asDictionary() : nullptr;
  if (parsed && bytes.starts_with("bplist00")) {
    // The two draw the line between damaged and whole a little differently (libplist refuses
    // some files that are whole); what both read, they read alike.
    const std::optional<vantrel::Value> byLibplist = vantrel::valueFromPlistDataByLibplist(bytes);
    require(!byLibplist || vantrel::fuzz::sameValue(*byLibplist, *parsed),
            "libplist reads a binary file as the store's reader does");
  }

  vantrel::PlistFileStore store(file);
  // A store may read its file at the first read rather than when it is made.
  require(store.objectForKey(kSavedKey).isNull() ||
              (values != nullptr && values->count(std::string(kSavedKey)) != 0),
          "the store reads nothing that is not in the file");

  if (values == nullptr) {
    require(!std::filesystem::exists(file) && std::filesystem::exists(corrupt),
            "a file that is no dictionary is moved aside as .corrupt");
  } else {
    require(!std::filesystem::exists(corrupt), "a dictionary is not moved aside");
    for (const auto& [key, value] : *values)
      require(vantrel::fuzz::sameValue(store.objectForKey(key), value),
              "the store holds the file's values", key);
  }

  store.setObject(vantrel::Value("saved"), kSavedKey);
  if (!store.synchronize()) return 0;
  vantrel::PlistFileStore reopened(file);
  require(!std::filesystem::exists(corrupt) || values == nullptr,
          "a saved store is no damaged file");
  require(reopened.objectForKey(kSavedKey) == vantrel::Value("saved"), "a save reads back");
  if (values != nullptr) {
    for (const auto& [key, value] : *values) {
      if (key != kSavedKey)
        require(vantrel::fuzz::sameValue(reopened.objectForKey(key), value),
                "a save keeps every value equal", key);
    }
  }
  return 0;
}
