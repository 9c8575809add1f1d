/*
 * Loads an application's information dictionary and string tables from a resources directory, and
 * finds resource files in it. The constructor picks one language directory and reads both string
 * tables from it. Later lookups use that same choice, and since the const methods only read the
 * loaded members, they need no lock.
 */
#include "platform/host/host_bundle.h"

#include "platform/host/host_files.h"
#include "platform/host/host_strings_table.h"
#include "platform/host/plist_value.h"

namespace vantrel {

namespace {

// The overload with an error code makes a missing or unreadable path count as false instead of
// throwing.
bool isDirectory(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

bool isRegularFile(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// Each language is shortened to its end before the next is tried: with "fr-CA" then "de", and both
// fr.lproj and de.lproj present, the result is "fr". The plain name check keeps a language such as
// "../x" from leaving the resources directory.
std::string chooseLocalization(const std::filesystem::path& resources,
                               const std::vector<std::string>& preferredLanguages) {
  for (std::string candidate : preferredLanguages) {
    for (;;) {
      if (isPlainFileName(candidate) && isDirectory(resources / (candidate + ".lproj")))
        return candidate;
      std::size_t dash = candidate.rfind('-');
      if (dash == std::string::npos) break;
      candidate.resize(dash);
    }
  }
  // An empty result leaves both string tables empty and limits pathForResource to the resources
  // directory itself.
  return isDirectory(resources / "en.lproj") ? "en" : "";
}

}  // namespace

HostBundle::HostBundle(std::filesystem::path resources, std::string bundleIdentifier,
                       const std::vector<std::string>& preferredLanguages)
    : resources_(std::move(resources)), bundleIdentifier_(std::move(bundleIdentifier)) {
  // A missing or malformed Info.plist is no error: the dictionary then holds just the identifier.
  // The identifier is set after parsing so that it replaces the one in the file.
  Dictionary info;
  std::string bytes;
  if (readWholeFile(resources_ / "Info.plist", bytes) == FileRead::Read) {
    std::optional<Value> value = valueFromPlistData(bytes);
    if (value && value->isDictionary()) info = *value->asDictionary();
  }
  info["CFBundleIdentifier"] = bundleIdentifier_;
  info_ = Value(std::move(info));

  localization_ = chooseLocalization(resources_, preferredLanguages);
  if (!localization_.empty() &&
      readWholeFile(resources_ / (localization_ + ".lproj") / "Localizable.strings", bytes) ==
          FileRead::Read)
    strings_ = parseStringsTable(bytes);
  if (!localization_.empty() &&
      readWholeFile(resources_ / (localization_ + ".lproj") / "System.strings", bytes) ==
          FileRead::Read)
    systemStrings_ = parseStringsTable(bytes);
}

std::optional<std::filesystem::path> HostBundle::pathForResource(const std::string& name,
                                                                 const std::string& type) const {
  // Name "icon" with type "png" looks for "icon.png"; a name may include subdirectories. An
  // absolute path must be refused because joining it to the resources directory would discard that
  // directory.
  const std::filesystem::path relative(type.empty() ? name : name + "." + type);
  if (name.empty() || relative.is_absolute()) return std::nullopt;
  for (const auto& component : relative)
    if (component == "..") return std::nullopt;
  // A file directly under the resources directory wins over one of the same name in the language
  // directory.
  if (isRegularFile(resources_ / relative)) return resources_ / relative;
  if (!localization_.empty()) {
    auto localized = resources_ / (localization_ + ".lproj") / relative;
    if (isRegularFile(localized)) return localized;
  }
  return std::nullopt;
}

// A missing key gives an empty string, which callers cannot tell from an entry whose text is
// empty.
std::string HostBundle::localizedString(const std::string& key) const {
  auto it = strings_.find(key);
  return it == strings_.end() ? std::string() : it->second;
}

std::string HostBundle::systemString(const std::string& key) const {
  auto it = systemStrings_.find(key);
  return it == systemStrings_.end() ? std::string() : it->second;
}

}  // namespace vantrel
