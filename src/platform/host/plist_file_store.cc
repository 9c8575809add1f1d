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
  movedAside = moveAsideCorrupt(file);
  mayWrite = movedAside.has_value();
  return {};
}

PlistFileStore::PlistFileStore(std::filesystem::path file, Dictionary fallbacks)
    : file_(std::move(file)), fallbacks_(std::move(fallbacks)) {
  if (file_.empty()) {
    mayWrite_ = false;
    return;
  }
  values_ = loadPlistDictionary(file_, movedAside_, mayWrite_);
}

Value PlistFileStore::objectForKey(std::string_view key) const {
  {
    std::lock_guard lock(valuesMutex_);
    auto it = values_.find(key);
    if (it != values_.end()) return it->second;
  }
  auto fallback = fallbacks_.find(key);
  return fallback == fallbacks_.end() ? Value() : fallback->second;
}

bool PlistFileStore::setObject(const Value& value, std::string_view key) {
  if (!isStorableEntry(value, key)) return false;
  std::lock_guard lock(valuesMutex_);
  if (value.isNull()) {
    auto it = values_.find(key);
    if (it != values_.end()) values_.erase(it);
  } else {
    values_.insert_or_assign(std::string(key), value);
  }
  return true;
}

bool PlistFileStore::synchronize() {
  if (!mayWrite_) return false;
  std::lock_guard writeLock(writeMutex_);
  Dictionary snapshot;
  {
    std::lock_guard lock(valuesMutex_);
    snapshot = values_;
  }
  std::optional<std::string> bytes = binaryPlistData(Value(std::move(snapshot)));
  if (!bytes) return false;
  if (!createDirectories(file_.parent_path())) return false;
  return writeFileAtomically(file_, *bytes, 0600);
}

}  // namespace vantrel
