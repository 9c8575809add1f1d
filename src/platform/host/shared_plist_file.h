#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/host/binary_plist_reader.h"
#include "platform/host/dictionary_plist_writer.h"
#include "platform/read_file.h"
#include "platform/value.h"

namespace vantrel {

// One binary property-list file that several processes read and replace (a store shared with
// the extensions, the keychain): the way to read it, and the one way to change it.
//
// Reading: content() reads the file again whenever it is another version than the one last read
// or written here (another process replaced it), so a read sees what another process saved.
// Changing: update() takes an inter-process lock (flock on ".NAME.lock" beside the file), reads
// the file's current content, applies the change to it and replaces the file atomically before it
// lets go of the lock. Changes of several processes therefore apply one after the other, each onto
// the content the previous one left, and no process writes over what another saved.
//
// Cost: a read asks the file system for the file's version and reads the file only when it is
// not the one last read or written here. A file with a dictionary at the top is written with a
// DictionaryPlistWriter, which encodes again only the entries whose values changed since the file
// was last read or written here (it takes the entries of a file it laid out itself from the bytes
// read); the rest of an update costs about writing the file's bytes. Memory: the file's bytes,
// which the content read from them keeps (its strings lie in them, its containers are made from
// them when first asked for), and the values made so far.
//
// A file that is not a property list with `topType` at the top (truncated, damaged, another
// format, a string with a NUL, ...) is moved aside to "<name>.corrupt" under the lock and reads as
// empty (a null content); when it cannot be moved aside, every update fails rather than replace
// it. Opening sweeps the temporary files that killed writers left beside it.
//
// Safe for concurrent access.
class SharedPlistFile {
 public:
  SharedPlistFile(std::filesystem::path file, Value::Type topType);

  // The file's content: a value with `topType` at the top, or null when there is no file (or a
  // damaged one was moved aside).
  Value content() const;

  // A change: the content it applies to (null when there is none) to the content to write, or
  // nothing to leave the file as it is.
  using Change = std::function<std::optional<Value>(const Value& current)>;
  // Applies the change to the file's current content and writes the result; true when that was
  // written (or nothing was to be written). When it returns, another process's read sees it.
  bool update(const Change& change);

  const std::filesystem::path& file() const { return file_; }
  // Where a damaged file was moved, when one was.
  std::optional<std::filesystem::path> movedAside() const;

 private:
  // Reads the file when it is another version than the one held. REQUIRES stateMutex_; with
  // `locked`, the inter-process lock is held by the caller. False when the file is damaged and
  // the lock is not held: nothing changed, call again with the lock.
  bool refresh(bool locked) const;
  // Replaces the file with the content. REQUIRES updateMutex_ and the inter-process lock.
  bool write(const Value& content);

  const std::filesystem::path file_;
  const std::filesystem::path lockFile_;
  const Value::Type topType_;

  mutable std::mutex stateMutex_;
  mutable Value content_;
  mutable std::optional<FileVersion> version_;
  mutable bool read_ = false;
  mutable bool mayWrite_ = true;
  mutable std::optional<std::filesystem::path> movedAside_;
  // How often the file was read (or found missing or damaged), and the count that the
  // dictionary writer's kept entries are in step with.
  mutable std::uint64_t reads_ = 0;
  std::uint64_t writerAtRead_ = 0;
  // The bytes of the file last read, while an update may still take them into the dictionary
  // writer (a dictionary at the top), and where its entries lie in them.
  mutable std::shared_ptr<const std::string> readFile_;
  mutable BinaryPlistLayout readLayout_;
  // One update at a time in this process (the inter-process lock is per open file).
  std::mutex updateMutex_;
  // Keeps the encoded entries of a dictionary from one update to the next. REQUIRES updateMutex_.
  DictionaryPlistWriter dictionaryWriter_;
};

}  // namespace vantrel
