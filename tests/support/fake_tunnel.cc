/*
 * Plays the system's side of VPN configurations in memory. Managers made here reach the saved list
 * through their first successful save, and loading all returns that list. Completions are posted
 * to the main queue, never called directly, so a test sees an answer only after that queue has
 * run. Status changes come from report(), which sets the connection before it notifies.
 */
#include "support/fake_tunnel.h"

#include <algorithm>

namespace vantrel::testing {

bool FakeVpnConnection::startVPNTunnel(const std::optional<Dictionary>& options,
                                       std::string* error) {
  // Counted before the outcome is known, so failed starts appear in starts and startOptions too.
  ++starts;
  startOptions.push_back(options);
  if (startError && error) *error = *startError;
  return !startError;
}

void FakeTunnelProviderManager::saveToPreferences(Completion completion) {
  ++saves;
  savedFlags.push_back({enabled, onDemandEnabled});
  // The error is copied now: changing saveError before the queue runs does not alter this save's
  // answer.
  std::optional<std::string> error = owner_.saveError;
  if (!error) {
    // Requires a manager owned by a shared_ptr, as makeManager() and addSaved() create them;
    // otherwise shared_from_this() throws.
    std::shared_ptr<FakeTunnelProviderManager> self = shared_from_this();
    if (std::find(owner_.saved.begin(), owner_.saved.end(), self) == owner_.saved.end()) {
      owner_.saved.push_back(self);
      // Only Invalid is replaced, so a status that the test set before the first save survives.
      if (fakeConnection.currentStatus == VpnStatus::Invalid)
        fakeConnection.currentStatus = VpnStatus::Disconnected;
    }
  }
  owner_.mainQueue().post([completion = std::move(completion), error] {
    if (completion) completion(error);
  });
}

void FakeTunnelProviderManager::loadFromPreferences(Completion completion) {
  ++loads;
  owner_.mainQueue().post([completion = std::move(completion), error = owner_.loadError] {
    if (completion) completion(error);
  });
}

void FakeTunnelProviderManager::report(VpnStatus status, std::optional<Date> date) {
  fakeConnection.currentStatus = status;
  fakeConnection.date = status == VpnStatus::Connected ? date : std::nullopt;
  owner_.notifications().post(kVpnStatusDidChangeNotification);
}

void FakeTunnelProviderManagers::loadAllFromPreferences(LoadAllCompletion completion) {
  ++loadAllCount;
  std::vector<std::shared_ptr<TunnelProviderManager>> managers;
  if (!loadAllError) managers.assign(saved.begin(), saved.end());
  mainQueue_.post(
      [completion = std::move(completion), managers = std::move(managers), error = loadAllError] {
        if (completion) completion(managers, error);
      });
}

std::shared_ptr<TunnelProviderManager> FakeTunnelProviderManagers::makeManager() {
  auto manager = std::make_shared<FakeTunnelProviderManager>(*this);
  made.push_back(manager);
  return manager;
}

std::shared_ptr<FakeTunnelProviderManager> FakeTunnelProviderManagers::addSaved(
    VpnStatus status, std::optional<Date> date) {
  // Goes straight into saved, bypassing made and the save counters, so those still reflect only
  // what the tested code did.
  auto manager = std::make_shared<FakeTunnelProviderManager>(*this);
  manager->enabled = true;
  manager->onDemandEnabled = true;
  manager->protocol = TunnelProviderProtocol{"172.0.0.1", std::nullopt, Value()};
  manager->description = "Vantrel Pro";
  manager->fakeConnection.currentStatus = status;
  manager->fakeConnection.date = date;
  saved.push_back(manager);
  return manager;
}

}  // namespace vantrel::testing
