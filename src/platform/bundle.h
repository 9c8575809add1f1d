#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/value.h"

namespace vantrel {

// The application bundle: identity, information dictionary, resources and string tables.
// Safe for concurrent access.
class Bundle {
 public:
  virtual ~Bundle() = default;
  virtual std::string bundleIdentifier() const = 0;
  // The information dictionary (Info.plist), an empty dictionary when there is none.
  virtual Value infoDictionary() const = 0;
  // The path of resource "name.type" in the main resource directory, or nothing when absent.
  virtual std::optional<std::filesystem::path> pathForResource(const std::string& name,
                                                               const std::string& type) const = 0;
  // The text of `key` in the default string table of the preferred language, or the empty text.
  virtual std::string localizedString(const std::string& key) const = 0;
};

// L(key): the localized text of key, empty when it has none.
std::string L(const std::string& key);

}  // namespace vantrel
