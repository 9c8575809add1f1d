#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/bundle.h"

namespace vantrel {

// The application bundle over a resources directory: "Info.plist" (XML or binary) as the
// information dictionary, resources by name and type, and the string tables
// "<language>.lproj/Localizable.strings". Everything is read when the bundle is made; it does not
// change afterwards. Safe for concurrent access.
class HostBundle : public Bundle {
 public:
  // `preferredLanguages` picks the string table: the first language with an .lproj directory,
  // tried as given and then with its last subtags dropped ("zh-Hans-CN", "zh-Hans", "zh"), else
  // "en". The information dictionary's "CFBundleIdentifier" is `bundleIdentifier`.
  HostBundle(std::filesystem::path resources, std::string bundleIdentifier,
             const std::vector<std::string>& preferredLanguages);

  std::string bundleIdentifier() const override { return bundleIdentifier_; }
  Value infoDictionary() const override { return info_; }
  // Looks in the resources directory, then in the chosen language's .lproj directory. A name
  // that leaves the directory (an absolute path or a ".." component) finds nothing.
  std::optional<std::filesystem::path> pathForResource(const std::string& name,
                                                       const std::string& type) const override;
  std::string localizedString(const std::string& key) const override;
  // The text of `key` in the chosen language's "System.strings": the texts of the simulated
  // system's own screens (the store, the system settings), apart from the application's.
  std::string systemString(const std::string& key) const;

  // The .lproj directory whose table is in use ("zh-Hans", "en"), or "" when there is none.
  const std::string& localization() const { return localization_; }

 private:
  const std::filesystem::path resources_;
  const std::string bundleIdentifier_;
  Value info_;
  std::string localization_;
  std::map<std::string, std::string, std::less<>> strings_;
  std::map<std::string, std::string, std::less<>> systemStrings_;
};

}  // namespace vantrel
