/*
 * Keeps passwords as dictionaries in one array held by a SharedPlistFile. Reading scans a copy of
 * that array, while writing gives update() a function that builds the next array from the content
 * it receives, so a write needs no read before it. Both find their item with the same test of
 * service and account.
 */
#include "platform/host/keychain_file.h"

namespace vantrel {

namespace {

constexpr const char* kService = "svce";
constexpr const char* kAccount = "acct";
constexpr const char* kData = "v_Data";

// An item without a string under both keys matches nothing, so readPassword skips it and
// writePassword carries it over as it is.
bool matches(const Value& item, const std::string& service, const std::string& account) {
  const std::optional<std::string_view> itemService = item[kService].asString();
  const std::optional<std::string_view> itemAccount = item[kAccount].asString();
  return itemService && itemAccount && *itemService == service && *itemAccount == account;
}

}  // namespace

KeychainFile::KeychainFile(std::filesystem::path file)
    : shared_(std::move(file), Value::Type::Array) {}

std::optional<std::string> KeychainFile::readPassword(const std::string& service,
                                                      const std::string& account) {
  const Value items = shared_.content();
  if (const ValueArray* array = items.asArray()) {
    for (const Value& item : *array) {
      if (!matches(item, service, account)) continue;
      const Data* data = item[kData].asData();
      // The first match decides, even when a later duplicate has data.
      if (!data) return std::nullopt;
      return std::string(data->begin(), data->end());
    }
  }
  return std::nullopt;
}

bool KeychainFile::writePassword(const std::string& service, const std::string& account,
                                 const std::string& password) {
  const Value item(Dictionary{
      {kService, service}, {kAccount, account}, {kData, Data(password.begin(), password.end())}});
  return shared_.update([&](const Value& current) -> std::optional<Value> {
    Array updated;
    bool replaced = false;
    if (const ValueArray* items = current.asArray()) {
      updated.reserve(items->size() + 1);
      for (const Value& existing : *items) {
        if (!matches(existing, service, account)) {
          updated.push_back(existing);
        } else if (!replaced) {
          // The new item takes the place of the first match and later duplicates are dropped: A,
          // X, B, X becomes A, new X, B.
          updated.push_back(item);
          replaced = true;
        }
      }
    }
    if (!replaced) updated.push_back(item);
    return Value(std::move(updated));
  });
}

}  // namespace vantrel
