#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/host/shared_plist_file.h"
#include "platform/keychain.h"

namespace vantrel {

// The host's keychain: generic-password items in one binary property-list file with mode 0600
// (an array of dictionaries with "svce", "acct" and "v_Data"), shared with other processes as a
// SharedPlistFile: a read sees what another process wrote, and a write replaces only its own item
// in the file's current content, under the inter-process lock and atomically. A damaged file
// reads as empty and is moved aside to "<name>.corrupt"; when it cannot be moved every write
// fails rather than replace it. Safe for concurrent access.
class KeychainFile : public Keychain {
 public:
  explicit KeychainFile(std::filesystem::path file);

  std::optional<std::string> readPassword(const std::string& service,
                                          const std::string& account) override;
  bool writePassword(const std::string& service, const std::string& account,
                     const std::string& password) override;

  const std::filesystem::path& file() const { return shared_.file(); }

 private:
  SharedPlistFile shared_;
};

}  // namespace vantrel
