#pragma once

#include <filesystem>
#include <mutex>
#include <optional>

#include "platform/key_value_store.h"

namespace vantrel {

// A defaults domain kept in one binary property-list file (a dictionary at the top), the way the
// phone platform keeps one per domain, so that other programs (the extensions, plistutil) read it.
//
// The file is read once, when the store is made. A file that cannot be read or is not a property
// list with a dictionary at the top (truncated, damaged, another format) reads as empty and is
// moved aside to "<name>.corrupt" (see moveAsideCorrupt); when even that fails the store keeps
// working in memory but never writes over the file (synchronize() is then false).
//
// synchronize() writes the whole domain atomically (writeFileAtomically), creating the directory
// when it is missing, so that a reader in another process sees a whole file, old or new.
//
// `fallbacks` are read-only values under the domain (like the platform's global domain): a key
// the store does not hold reads from them; they are never written to the file.
//
// A value that would not read back equal (isStorableValue) is refused: setObject() is false and
// leaves the key as it was. An empty `file` makes a store that only lives in memory and whose
// synchronize() is false.
//
// Safe for concurrent access.
class PlistFileStore : public KeyValueStore {
 public:
  explicit PlistFileStore(std::filesystem::path file, Dictionary fallbacks = {});

  Value objectForKey(std::string_view key) const override;
  bool setObject(const Value& value, std::string_view key) override;
  bool synchronize() override;

  const std::filesystem::path& file() const { return file_; }
  // Where a damaged file was moved when the store was made, if it was.
  std::optional<std::filesystem::path> movedAside() const { return movedAside_; }

 private:
  const std::filesystem::path file_;
  const Dictionary fallbacks_;
  std::optional<std::filesystem::path> movedAside_;
  bool mayWrite_ = true;

  mutable std::mutex valuesMutex_;
  Dictionary values_;
  // Held across taking the values and writing them, so that the last write on disk is the newest.
  std::mutex writeMutex_;
};

// Reads a property-list file whose top level is a dictionary. A missing file reads as an empty
// dictionary; a damaged one as an empty dictionary after being moved aside (`movedAside` set,
// `mayWrite` false when moving failed).
Dictionary loadPlistDictionary(const std::filesystem::path& file,
                               std::optional<std::filesystem::path>& movedAside, bool& mayWrite);

}  // namespace vantrel
