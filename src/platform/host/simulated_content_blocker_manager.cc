#include "platform/host/simulated_content_blocker_manager.h"

#include <algorithm>

#include "platform/host/host_files.h"
#include "platform/host/plist_file_store.h"
#include "platform/host/plist_value.h"
#include "platform/json.h"

namespace vantrel {

namespace {

constexpr const char* kContentBlockers = "ContentBlockers";
constexpr const char* kRulesFile = "Blocker.json";

std::string noSuchExtension(const std::string& identifier) {
  return "no content blocker extension with the identifier \"" + identifier + "\"";
}

}  // namespace

SimulatedContentBlockerManager::SimulatedContentBlockerManager(
    std::filesystem::path systemSettingsFile, std::filesystem::path groupContainer,
    std::vector<std::string> extensionIdentifiers)
    : systemSettingsFile_(std::move(systemSettingsFile)),
      groupContainer_(std::move(groupContainer)),
      extensionIdentifiers_(std::move(extensionIdentifiers)) {}

SimulatedContentBlockerManager::~SimulatedContentBlockerManager() = default;

bool SimulatedContentBlockerManager::exists(const std::string& identifier) const {
  return std::find(extensionIdentifiers_.begin(), extensionIdentifiers_.end(), identifier) !=
         extensionIdentifiers_.end();
}

bool SimulatedContentBlockerManager::isEnabled(const std::string& identifier) const {
  std::lock_guard lock(settingsMutex_);
  std::optional<std::filesystem::path> movedAside;
  bool mayWrite = true;
  Dictionary settings = loadPlistDictionary(systemSettingsFile_, movedAside, mayWrite);
  return Value(std::move(settings))[kContentBlockers][identifier].boolValue();
}

bool SimulatedContentBlockerManager::setEnabled(const std::string& identifier, bool enabled) {
  if (!exists(identifier)) return false;
  std::lock_guard lock(settingsMutex_);
  std::optional<std::filesystem::path> movedAside;
  bool mayWrite = true;
  Dictionary settings = loadPlistDictionary(systemSettingsFile_, movedAside, mayWrite);
  if (!mayWrite) return false;
  Dictionary blockers;
  if (auto it = settings.find(kContentBlockers); it != settings.end() && it->second.isDictionary())
    blockers = *it->second.asDictionary();
  blockers[identifier] = enabled;
  settings[kContentBlockers] = Value(std::move(blockers));
  std::optional<std::string> bytes = binaryPlistData(Value(std::move(settings)));
  return bytes && createDirectories(systemSettingsFile_.parent_path()) &&
         writeFileAtomically(systemSettingsFile_, *bytes, 0600);
}

std::optional<std::string> SimulatedContentBlockerManager::validateRulesFile() const {
  std::string bytes;
  switch (readWholeFile(groupContainer_ / kRulesFile, bytes)) {
    case FileRead::Missing:
      return std::string("the rules file ") + kRulesFile + " is missing";
    case FileRead::Failed:
      return std::string("the rules file ") + kRulesFile + " cannot be read";
    case FileRead::Read:
      break;
  }
  std::optional<Value> rules = readJson(bytes);
  if (!rules || !rules->isArray())
    return std::string("the rules file ") + kRulesFile + " is not a JSON array of rules";
  return std::nullopt;
}

void SimulatedContentBlockerManager::getStateOfContentBlocker(
    const std::string& identifier,
    std::function<void(std::optional<State>, std::optional<std::string>)> completion) {
  worker_.post([this, identifier, completion = std::move(completion)] {
    if (!exists(identifier)) {
      completion(std::nullopt, noSuchExtension(identifier));
      return;
    }
    completion(State{isEnabled(identifier)}, std::nullopt);
  });
}

void SimulatedContentBlockerManager::reloadContentBlocker(
    const std::string& identifier, std::function<void(std::optional<std::string>)> completion) {
  worker_.post([this, identifier, completion = std::move(completion)] {
    if (!exists(identifier)) {
      completion(noSuchExtension(identifier));
      return;
    }
    completion(validateRulesFile());
  });
}

}  // namespace vantrel
