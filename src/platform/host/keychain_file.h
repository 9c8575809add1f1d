#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "platform/keychain.h"
#include "platform/value.h"

namespace vantrel {

// The host's keychain: generic-password items in one binary property-list file with mode 0600
// (an array of dictionaries with "svce", "acct" and "v_Data"). Every write replaces the file
// atomically. The file is read once, on first use; a damaged one reads as empty and is moved
// aside to "<name>.corrupt", and when it cannot be moved every write fails rather than replace it.
// Safe for concurrent access.
class KeychainFile : public Keychain {
 public:
  explicit KeychainFile(std::filesystem::path file);

  std::optional<std::string> readPassword(const std::string& service,
                                          const std::string& account) override;
  bool writePassword(const std::string& service, const std::string& account,
                     const std::string& password) override;

  const std::filesystem::path& file() const { return file_; }

 private:
  void loadOnce();

  const std::filesystem::path file_;
  std::mutex mutex_;
  bool loaded_ = false;
  bool mayWrite_ = true;
  Array items_;
};

}  // namespace vantrel
