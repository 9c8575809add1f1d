#pragma once

#include <optional>
#include <string>

namespace vantrel {

// Generic-password items by service and account. Safe for concurrent access.
class Keychain {
 public:
  virtual ~Keychain() = default;
  // The item's password data, or nothing when there is no item or it cannot be read.
  virtual std::optional<std::string> readPassword(const std::string& service,
                                                  const std::string& account) = 0;
  // Creates the item or replaces its data; false when that failed.
  virtual bool writePassword(const std::string& service, const std::string& account,
                             const std::string& password) = 0;
};

}  // namespace vantrel
