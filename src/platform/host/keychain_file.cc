#include "platform/host/keychain_file.h"

#include "platform/host/host_files.h"
#include "platform/host/plist_value.h"

namespace vantrel {

namespace {

constexpr const char* kService = "svce";
constexpr const char* kAccount = "acct";
constexpr const char* kData = "v_Data";

bool matches(const Value& item, const std::string& service, const std::string& account) {
  const std::string* itemService = item[kService].asString();
  const std::string* itemAccount = item[kAccount].asString();
  return itemService && itemAccount && *itemService == service && *itemAccount == account;
}

}  // namespace

KeychainFile::KeychainFile(std::filesystem::path file) : file_(std::move(file)) {}

void KeychainFile::loadOnce() {
  if (loaded_) return;
  loaded_ = true;
  std::string bytes;
  FileRead read = readWholeFile(file_, bytes);
  if (read == FileRead::Missing) return;
  if (read == FileRead::Read) {
    std::optional<Value> value = valueFromPlistData(bytes);
    if (value && value->isArray()) {
      items_ = *value->asArray();
      return;
    }
  }
  mayWrite_ = moveAsideCorrupt(file_).has_value();
}

std::optional<std::string> KeychainFile::readPassword(const std::string& service,
                                                      const std::string& account) {
  std::lock_guard lock(mutex_);
  loadOnce();
  for (const Value& item : items_) {
    if (!matches(item, service, account)) continue;
    const Data* data = item[kData].asData();
    if (!data) return std::nullopt;
    return std::string(data->begin(), data->end());
  }
  return std::nullopt;
}

bool KeychainFile::writePassword(const std::string& service, const std::string& account,
                                 const std::string& password) {
  std::lock_guard lock(mutex_);
  loadOnce();
  if (!mayWrite_) return false;
  Value item(Dictionary{
      {kService, service}, {kAccount, account}, {kData, Data(password.begin(), password.end())}});
  Array updated;
  updated.reserve(items_.size() + 1);
  bool replaced = false;
  for (const Value& existing : items_) {
    if (matches(existing, service, account)) {
      if (!replaced) updated.push_back(item);
      replaced = true;
    } else {
      updated.push_back(existing);
    }
  }
  if (!replaced) updated.push_back(item);
  std::optional<std::string> bytes = binaryPlistData(Value(updated));
  if (!bytes || !createDirectories(file_.parent_path()) ||
      !writeFileAtomically(file_, *bytes, 0600))
    return false;
  items_ = std::move(updated);
  return true;
}

}  // namespace vantrel
