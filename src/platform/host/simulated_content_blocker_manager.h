#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/content_blocker_manager.h"
#include "platform/serial_worker.h"
#include "platform/value.h"

namespace vantrel {

// The browser's content-blocker manager as the host simulates it. Whether the user enabled an
// extension in the system settings is kept in a property-list file (the host's simulated system
// settings, a dictionary "ContentBlockers" of identifier to boolean), read afresh at every query
// so that a settings page or another process may change it.
//
// A reload does what the extension and the browser do together: the extension reads the switch
// states ("SafariSwitch" in the group store) and serves no rules at all when no category is on;
// otherwise it serves the rules file "Blocker.json" of the group container, which the browser
// compiles (compileRuleList, with the platform version's limit). A rejected file answers with an
// error naming the file and its first problem ("Blocker.json: rule 3: no action"), and the rules
// in force stay as they were; an accepted one (or no rules) puts its rules in force. How many
// rules are in force is kept in the simulated system settings too ("ContentBlockerRules"), so
// that other processes see it.
//
// Only the given extension identifiers exist; queries about others answer with an error.
// Completions run on the manager's own thread. Safe for concurrent access; the destructor runs
// the queries already made and waits for them.
class SimulatedContentBlockerManager : public ContentBlockerManager {
 public:
  // `groupStoreFile` is the group store's property-list file; `ruleLimit` the most rules the
  // browser takes (contentRuleLimit of the platform version).
  SimulatedContentBlockerManager(std::filesystem::path systemSettingsFile,
                                 std::filesystem::path groupContainer,
                                 std::filesystem::path groupStoreFile,
                                 std::vector<std::string> extensionIdentifiers,
                                 std::size_t ruleLimit);
  ~SimulatedContentBlockerManager() override;

  void getStateOfContentBlocker(
      const std::string& identifier,
      std::function<void(std::optional<State>, std::optional<std::string>)> completion) override;
  void reloadContentBlocker(const std::string& identifier,
                            std::function<void(std::optional<std::string>)> completion) override;

  // Turns the extension on or off in the simulated system settings; false when that could not be
  // saved or the extension does not exist.
  bool setEnabled(const std::string& identifier, bool enabled);
  bool isEnabled(const std::string& identifier) const;
  // Whether a query or a reload has not completed yet. Any thread.
  bool busy() const { return worker_.busy(); }
  // The rules in force after the extension's last successful reload (0 before any).
  std::int64_t rulesInForce(const std::string& identifier) const;

 private:
  bool exists(const std::string& identifier) const;
  // The error of a reload, or nothing after putting its rules in force.
  std::optional<std::string> reload(const std::string& identifier);
  // The number of rules the extension serves, or the reason the browser refuses them.
  std::variant<std::size_t, std::string> compileServedRules() const;
  bool anyCategoryOn() const;
  // Changes the simulated system settings file under the lock; false when it could not be saved.
  bool updateSettings(const std::function<void(Dictionary&)>& change);

  const std::filesystem::path systemSettingsFile_;
  const std::filesystem::path groupContainer_;
  const std::filesystem::path groupStoreFile_;
  const std::size_t ruleLimit_;
  const std::vector<std::string> extensionIdentifiers_;
  mutable std::mutex settingsMutex_;
  // Last, so that it stops before the members its tasks use go away.
  SerialWorker worker_;
};

}  // namespace vantrel
