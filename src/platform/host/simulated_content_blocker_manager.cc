/*
 * Answers state queries and reloads on one worker thread and keeps what must outlast them in a
 * property-list file, which is loaded again at each access instead of being cached. A reload
 * checks the identifier, then compiles the served rules, then saves their count; the first step
 * that fails ends it and supplies the message. Every load and change of the settings file holds
 * settingsMutex_, while the group container and the group store are only read.
 */
#include "platform/host/simulated_content_blocker_manager.h"

#include <algorithm>

#include "platform/host/content_rules/rule_list_compiler.h"
#include "platform/host/host_files.h"
#include "platform/host/plist_file_store.h"
#include "platform/host/plist_value.h"
#include "platform/json.h"

namespace vantrel {

namespace {

constexpr const char* kContentBlockers = "ContentBlockers";
constexpr const char* kContentBlockerRules = "ContentBlockerRules";
constexpr const char* kRulesFile = "Blocker.json";
constexpr const char* kSafariSwitch = "SafariSwitch";

std::string noSuchExtension(const std::string& identifier) {
  return "no content blocker extension with the identifier \"" + identifier + "\"";
}

// settings[outer][key] = value, keeping the other members of settings[outer].
void setMember(Dictionary& settings, const std::string& outer, const std::string& key,
               Value value) {
  // Starts empty, so an outer value that is missing or not a dictionary is replaced by one holding
  // just the new key. With {a: true} stored, setting b to false gives {a: true, b: false}.
  Dictionary members;
  if (auto it = settings.find(outer); it != settings.end() && it->second.isDictionary())
    members = *it->second.asDictionary();
  members[key] = std::move(value);
  settings[outer] = Value(std::move(members));
}

}  // namespace

SimulatedContentBlockerManager::SimulatedContentBlockerManager(
    std::filesystem::path systemSettingsFile, std::filesystem::path groupContainer,
    std::filesystem::path groupStoreFile, std::vector<std::string> extensionIdentifiers,
    std::size_t ruleLimit)
    : systemSettingsFile_(std::move(systemSettingsFile)),
      groupContainer_(std::move(groupContainer)),
      groupStoreFile_(std::move(groupStoreFile)),
      ruleLimit_(ruleLimit),
      extensionIdentifiers_(std::move(extensionIdentifiers)) {}

SimulatedContentBlockerManager::~SimulatedContentBlockerManager() = default;

bool SimulatedContentBlockerManager::exists(const std::string& identifier) const {
  return std::find(extensionIdentifiers_.begin(), extensionIdentifiers_.end(), identifier) !=
         extensionIdentifiers_.end();
}

// Does not check that the extension exists; getStateOfContentBlocker does so first, to answer an
// unknown identifier with an error instead of a state.
bool SimulatedContentBlockerManager::isEnabled(const std::string& identifier) const {
  std::lock_guard lock(settingsMutex_);
  std::optional<std::filesystem::path> movedAside;
  bool mayWrite = true;
  Dictionary settings = loadPlistDictionary(systemSettingsFile_, movedAside, mayWrite);
  return Value(std::move(settings))[kContentBlockers][identifier].boolValue();
}

// Switching the extension off leaves this number as it is, since setEnabled changes only the other
// dictionary.
std::int64_t SimulatedContentBlockerManager::rulesInForce(const std::string& identifier) const {
  std::lock_guard lock(settingsMutex_);
  std::optional<std::filesystem::path> movedAside;
  bool mayWrite = true;
  Dictionary settings = loadPlistDictionary(systemSettingsFile_, movedAside, mayWrite);
  return Value(std::move(settings))[kContentBlockerRules][identifier].integerValue();
}

// The mutex is held from the load to the write, so two threads cannot both start from the same old
// settings and drop one change. `change` runs under it and must not call isEnabled, rulesInForce
// or setEnabled, which lock the same non-recursive mutex.
bool SimulatedContentBlockerManager::updateSettings(
    const std::function<void(Dictionary&)>& change) {
  std::lock_guard lock(settingsMutex_);
  std::optional<std::filesystem::path> movedAside;
  bool mayWrite = true;
  Dictionary settings = loadPlistDictionary(systemSettingsFile_, movedAside, mayWrite);
  if (!mayWrite) return false;
  change(settings);
  std::optional<std::string> bytes = binaryPlistData(Value(std::move(settings)));
  // The order matters: a failed encoding stops before the disk is touched, and the directory must
  // exist before the file can be written into it.
  return bytes && createDirectories(systemSettingsFile_.parent_path()) &&
         writeFileAtomically(systemSettingsFile_, *bytes, 0600);
}

bool SimulatedContentBlockerManager::setEnabled(const std::string& identifier, bool enabled) {
  if (!exists(identifier)) return false;
  return updateSettings([&](Dictionary& settings) {
    setMember(settings, kContentBlockers, identifier, Value(enabled));
  });
}

// A store that is missing, unreadable or not a property list counts as every category off, so a
// reload then succeeds with zero rules.
bool SimulatedContentBlockerManager::anyCategoryOn() const {
  std::string bytes;
  if (readWholeFile(groupStoreFile_, bytes) != FileRead::Read) return false;
  std::optional<Value> store = valueFromPlistData(bytes);
  if (!store) return false;
  if (const ValueArray* switches = (*store)[kSafariSwitch].asArray())
    for (const Value& on : *switches)
      if (on.isNumber() && on.boolValue()) return true;
  return false;
}

std::variant<std::size_t, std::string> SimulatedContentBlockerManager::compileServedRules() const {
  // Comes before the rules file is read: with no category on, a missing or malformed file is not
  // an error.
  if (!anyCategoryOn()) return std::size_t{0};
  std::string bytes;
  switch (readWholeFile(groupContainer_ / kRulesFile, bytes)) {
    case FileRead::Missing:
      return std::string(kRulesFile) + ": the rules file is missing";
    case FileRead::Failed:
      return std::string(kRulesFile) + ": the rules file cannot be read";
    case FileRead::Read:
      break;
  }
  RuleListCheck check = compileRuleList(bytes, ruleLimit_, nullptr, 1);
  if (!check.accepted()) return std::string(kRulesFile) + ": " + *check.firstProblem();
  return check.ruleCount;
}

std::optional<std::string> SimulatedContentBlockerManager::reload(const std::string& identifier) {
  if (!exists(identifier)) return noSuchExtension(identifier);
  std::variant<std::size_t, std::string> served = compileServedRules();
  // Returning before updateSettings is what keeps the earlier count after a rejected file.
  if (const std::string* error = std::get_if<std::string>(&served)) return *error;
  const auto count = static_cast<std::int64_t>(std::get<std::size_t>(served));
  // A count of 0 is saved like any other: after a reload with 120 rules, switching all categories
  // off and reloading replaces 120 with 0.
  if (!updateSettings([&](Dictionary& settings) {
        setMember(settings, kContentBlockerRules, identifier, Value(count));
      }))
    return std::string("the rules could not be put in force: the system settings cannot be saved");
  return std::nullopt;
}

void SimulatedContentBlockerManager::getStateOfContentBlocker(
    const std::string& identifier,
    std::function<void(std::optional<State>, std::optional<std::string>)> completion) {
  // The task owns copies of the identifier and the completion, because it may run after the
  // caller's arguments are gone. isEnabled has released the mutex before the completion runs, so a
  // completion may call setEnabled.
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
  worker_.post(
      [this, identifier, completion = std::move(completion)] { completion(reload(identifier)); });
}

}  // namespace vantrel
