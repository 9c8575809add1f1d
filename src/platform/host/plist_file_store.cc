/*
 * Layers unsaved changes over a dictionary kept in a file. setObject() only records a change in
 * memory, synchronize() merges the recorded changes into the file's current content, and
 * objectForKey() looks at the changes, then the file, then the fallbacks. A store without a file
 * uses memoryValues_ in place of the changes and the file. changesMutex_ guards what is in memory
 * and is released before a lookup reads the file.
 */
#include "platform/host/plist_file_store.h"

#include "platform/host/host_files.h"
#include "platform/host/plist_value.h"
#include "platform/storable_value.h"

namespace vantrel {

Dictionary loadPlistDictionary(const std::filesystem::path& file,
                               std::optional<std::filesystem::path>& movedAside, bool& mayWrite) {
  mayWrite = true;
  movedAside.reset();
  std::string bytes;
  FileRead read = readWholeFile(file, bytes);
  if (read == FileRead::Missing) return {};
  if (read == FileRead::Read) {
    std::optional<Value> value = valueFromPlistData(bytes);
    if (value && value->isDictionary()) return *value->asDictionary();
  }
  // Reached after a failed read and also when the bytes parse to nothing or to something other
  // than a dictionary.
  movedAside = moveAsideCorrupt(file);
  mayWrite = movedAside.has_value();
  return {};
}

PlistFileStore::PlistFileStore(std::filesystem::path file, Dictionary fallbacks)
    : file_(std::move(file)), fallbacks_(std::move(fallbacks)) {
  if (file_.empty()) return;
  shared_ = std::make_unique<SharedPlistFile>(file_, Value::Type::Dictionary);
  shared_->content();  // a damaged file is moved aside now
}

std::optional<std::filesystem::path> PlistFileStore::movedAside() const {
  return shared_ ? shared_->movedAside() : std::nullopt;
}

Value PlistFileStore::objectForKey(std::string_view key) const {
  bool changed = false;
  {
    std::lock_guard lock(changesMutex_);
    if (auto change = changes_.find(key); change != changes_.end()) {
      if (!change->second.value.isNull()) return change->second.value;
      changed = true;  // removed here, not yet saved
    } else if (!shared_) {
      if (auto it = memoryValues_.find(key); it != memoryValues_.end()) return it->second;
    }
  }
  // A pending removal skips the file, which may still hold the old value, so the key already reads
  // from the fallbacks as it will after the save.
  if (!changed && shared_)
    if (Value saved = shared_->content()[key]; !saved.isNull()) return saved;
  auto fallback = fallbacks_.find(key);
  return fallback == fallbacks_.end() ? Value() : fallback->second;
}

bool PlistFileStore::setObject(const Value& value, std::string_view key) {
  if (!isStorableEntry(value, key)) return false;
  std::lock_guard lock(changesMutex_);
  if (!shared_) {
    if (value.isNull())
      memoryValues_.erase(std::string(key));
    else
      memoryValues_.insert_or_assign(std::string(key), value);
    return true;
  }
  // A null is recorded and not erased, because the save must learn that the key is to go.
  changes_.insert_or_assign(std::string(key), Change{value, ++changeCount_});
  return true;
}

bool PlistFileStore::synchronize() {
  if (!shared_) return false;
  std::map<std::string, Change, std::less<>> saving;
  const bool saved = shared_->update([&](const Value& current) -> std::optional<Value> {
    // Taken here, one save after the other, so that a later save never writes older changes.
    {
      std::lock_guard lock(changesMutex_);
      saving = changes_;
    }
    // With no changes there is nothing to write, unless the content is not a dictionary, which an
    // empty one then replaces.
    if (saving.empty() && current.isDictionary()) return std::nullopt;
    Dictionary values = current.isDictionary() ? *current.asDictionary() : Dictionary();
    for (const auto& [key, change] : saving) {
      if (change.value.isNull())
        values.erase(key);
      else
        values.insert_or_assign(key, change.value);
    }
    return Value(std::move(values));
  });
  if (!saved) return false;
  std::lock_guard lock(changesMutex_);
  for (const auto& [key, change] : saving) {
    auto it = changes_.find(key);
    // A key set again during the save has a higher number and stays pending: if change 4 was
    // written and change 5 came meanwhile, 5 waits for the next save.
    if (it != changes_.end() && it->second.number == change.number) changes_.erase(it);
  }
  return true;
}

}  // namespace vantrel
