// The property-list store over a file of any bytes: the store opens with the file's values or
// moves the file aside as damaged, never aborts, and what a save writes reads back equal. A
// binary file that both the store's own reader and libplist read, they read as the same value.
// The check of a binary file in parts (which the store takes for large files only) says what
// the check of one object after the other says, with the same layout, or leaves it to that one.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "platform/host/binary_plist_tree.h"
#include "platform/host/binary_plist_tree_check.h"
#include "platform/host/plist_file_store.h"
#include "platform/host/plist_value.h"

using vantrel::fuzz::require;

namespace {
// The key each input's save sets.
constexpr std::string_view kSavedKey = "fuzz.saved";

bool sameLayout(const vantrel::BinaryPlistLayout& a, const vantrel::BinaryPlistLayout& b) {
  if (a.entries.size() != b.entries.size() || a.topNumber != b.topNumber ||
      a.objectCount != b.objectCount || a.tableOffset != b.tableOffset ||
      a.offsetSize != b.offsetSize || a.referenceSize != b.referenceSize)
    return false;
  for (std::size_t i = 0; i < a.entries.size(); ++i) {
    const auto& x = a.entries[i];
    const auto& y = b.entries[i];
    if (x.key != y.key || x.keyNumber != y.keyNumber || x.valueNumber != y.valueNumber ||
        x.lowestNumber != y.lowestNumber || x.highestNumber != y.highestNumber)
      return false;
  }
  return true;
}

// A file this small isPlistTree checks one object after the other.
void checkInParts(std::string_view bytes) {
  const std::optional<vantrel::PlistObjectTable> table = vantrel::PlistObjectTable::of(bytes);
  if (!table) return;
  vantrel::BinaryPlistLayout sequentialLayout;
  const bool tree = vantrel::isPlistTree(*table, &sequentialLayout);
  for (unsigned threads : {1u, 2u, 3u}) {
    vantrel::BinaryPlistLayout layout;
    const vantrel::TreeCheckOutcome outcome =
        vantrel::checkPlistTreeInParts(*table, &layout, threads);
    require(outcome != vantrel::TreeCheckOutcome::Tree ||
                (tree && sameLayout(layout, sequentialLayout)),
            "what the check in parts takes for a tree, the other check takes alike");
    require(outcome != vantrel::TreeCheckOutcome::NoTree || !tree,
            "what the check in parts refuses, the other check refuses");
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path& folder = vantrel::fuzz::scratchFolder();
  const std::filesystem::path file = folder / "store.plist";
  const std::filesystem::path corrupt = folder / "store.plist.corrupt";
  std::filesystem::remove(corrupt);
  const std::string_view bytes = vantrel::fuzz::textOf(data, size);
  vantrel::fuzz::writeWholeFile(file, bytes);
  checkInParts(bytes);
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
