#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/host/shared_plist_file.h"
#include "platform/key_value_store.h"

namespace vantrel {

// A defaults domain kept in one binary property-list file (a dictionary at the top), the way the
// phone platform keeps one per domain, so that other programs (the extensions, plistutil) read it.
// Other processes may use the same file at the same time (the group store is shared with the
// extensions), and each keeps what the others saved (see SharedPlistFile):
//
// - objectForKey() sees this process's own changes, and otherwise the file as it is now: the
//   store reads it again whenever another process replaced it.
// - synchronize() applies the keys this process changed since its last save, and only those,
//   onto the file's current content under an inter-process lock, and replaces the file
//   atomically; a key that another process saved in between keeps its value. When it returns
//   true the file on disk holds the changes and a read in another process sees them. When it
//   fails, the changes stay pending (and read as changed here) for the next save.
//
// A file that cannot be read or is not a property list with a dictionary at the top (truncated,
// damaged, another format, a string with a NUL) reads as empty and is moved aside to
// "<name>.corrupt" (see moveAsideCorrupt); when even that fails the store keeps working in memory
// but never writes over the file (synchronize() is then false). Opening the store sweeps the
// temporary files that killed writers left beside the file.
//
// `fallbacks` are read-only values under the domain (like the platform's global domain): a key
// the store does not hold reads from them; they are never written to the file.
//
// A value that would not read back equal (isStorableValue) is refused: setObject() is false and
// leaves the key as it was. An empty `file` makes a store that only lives in memory and whose
// synchronize() is false.
//
// Cost: a read asks the file system for the file's version; reading or saving a store costs about
// what reading or writing its bytes costs (linear in its size). Reading a file checks all of it
// (so that damage is found when it is read), but makes an array or dictionary of it only when it
// is first looked into (see readBinaryPlist).
//
// Safe for concurrent access.
class PlistFileStore : public KeyValueStore {
 public:
  explicit PlistFileStore(std::filesystem::path file, Dictionary fallbacks = {});

  Value objectForKey(std::string_view key) const override;
  bool setObject(const Value& value, std::string_view key) override;
  bool synchronize() override;

  const std::filesystem::path& file() const { return file_; }
  // Where a damaged file was moved, if one was.
  std::optional<std::filesystem::path> movedAside() const;

 private:
  struct Change {
    Value value;  // null: the key is removed
    std::uint64_t number;
  };

  const std::filesystem::path file_;
  const Dictionary fallbacks_;
  std::unique_ptr<SharedPlistFile> shared_;  // null for a store in memory only

  mutable std::mutex changesMutex_;
  // The keys set since the last save that wrote them, numbered so that a save forgets only the
  // changes it wrote.
  std::map<std::string, Change, std::less<>> changes_;
  std::uint64_t changeCount_ = 0;
  // A store in memory only keeps its values here.
  Dictionary memoryValues_;
};

// Reads a property-list file whose top level is a dictionary. A missing file reads as an empty
// dictionary; a damaged one as an empty dictionary after being moved aside (`movedAside` set,
// `mayWrite` false when moving failed).
Dictionary loadPlistDictionary(const std::filesystem::path& file,
                               std::optional<std::filesystem::path>& movedAside, bool& mayWrite);

}  // namespace vantrel
