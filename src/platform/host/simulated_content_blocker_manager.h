#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/content_blocker_manager.h"
#include "platform/serial_worker.h"

namespace vantrel {

// The browser's content-blocker manager as the host simulates it. Whether the user enabled an
// extension in the system settings is kept in a property-list file (the host's simulated system
// settings, a dictionary "ContentBlockers" of identifier to boolean), read afresh at every query
// so that a settings page or another process may change it. A reload succeeds when the rules file
// "Blocker.json" in the group container is a JSON array, and otherwise answers with an error text.
// Only the given extension identifiers exist; queries about others answer with an error.
// Completions run on the manager's own thread. Safe for concurrent access; the destructor runs
// the queries already made and waits for them.
class SimulatedContentBlockerManager : public ContentBlockerManager {
 public:
  SimulatedContentBlockerManager(std::filesystem::path systemSettingsFile,
                                 std::filesystem::path groupContainer,
                                 std::vector<std::string> extensionIdentifiers);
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

 private:
  bool exists(const std::string& identifier) const;
  std::optional<std::string> validateRulesFile() const;

  const std::filesystem::path systemSettingsFile_;
  const std::filesystem::path groupContainer_;
  const std::vector<std::string> extensionIdentifiers_;
  mutable std::mutex settingsMutex_;
  // Last, so that it stops before the members its tasks use go away.
  SerialWorker worker_;
};

}  // namespace vantrel
