#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/notification_center.h"
#include "platform/queue.h"
#include "platform/tunnel_provider_manager.h"

namespace vantrel::testing {

class FakeTunnelProviderManagers;

// A connection whose status the test sets. Starts and stops are only counted: the test reports
// the statuses that follow (FakeTunnelProviderManager::report).
class FakeVpnConnection : public VpnConnection {
 public:
  VpnStatus status() const override { return currentStatus; }
  std::optional<Date> connectedDate() const override { return date; }
  bool startVPNTunnel(const std::optional<Dictionary>& options, std::string* error) override;
  void stopVPNTunnel() override { ++stops; }

  VpnStatus currentStatus = VpnStatus::Invalid;
  std::optional<Date> date;
  int starts = 0;
  int stops = 0;
  // The options of every start, in order.
  std::vector<std::optional<Dictionary>> startOptions;
  // When set, starts fail with this text.
  std::optional<std::string> startError;
};

// A configuration copy whose saves and loads answer on the main queue as the test set them up.
// A successful first save adds it to the saved configurations (its connection turns from Invalid
// to Disconnected).
class FakeTunnelProviderManager : public TunnelProviderManager,
                                  public std::enable_shared_from_this<FakeTunnelProviderManager> {
 public:
  explicit FakeTunnelProviderManager(FakeTunnelProviderManagers& owner) : owner_(owner) {}

  bool isEnabled() const override { return enabled; }
  void setEnabled(bool value) override { enabled = value; }
  bool isOnDemandEnabled() const override { return onDemandEnabled; }
  void setOnDemandEnabled(bool value) override { onDemandEnabled = value; }
  const std::optional<TunnelProviderProtocol>& protocolConfiguration() const override {
    return protocol;
  }
  void setProtocolConfiguration(std::optional<TunnelProviderProtocol> value) override {
    protocol = std::move(value);
  }
  const std::string& localizedDescription() const override { return description; }
  void setLocalizedDescription(std::string value) override { description = std::move(value); }
  VpnConnection& connection() override { return fakeConnection; }
  void saveToPreferences(Completion completion) override;
  void loadFromPreferences(Completion completion) override;

  // Sets the connection's status (and its connected date: `date` while Connected, else none),
  // then posts the status notification, as the system does at each change.
  void report(VpnStatus status, std::optional<Date> date = std::nullopt);

  bool enabled = false;
  bool onDemandEnabled = false;
  std::optional<TunnelProviderProtocol> protocol;
  std::string description;
  FakeVpnConnection fakeConnection;
  int saves = 0;
  int loads = 0;
  // The flags as they were at each save, in order.
  struct Saved {
    bool enabled;
    bool onDemandEnabled;
  };
  std::vector<Saved> savedFlags;

 private:
  FakeTunnelProviderManagers& owner_;
};

// The system's side in memory. Completions are posted to the main queue given; errors come from
// the fields below, each used for every call of its kind while set.
class FakeTunnelProviderManagers : public TunnelProviderManagers {
 public:
  FakeTunnelProviderManagers(Queue& mainQueue, NotificationCenter& notifications)
      : mainQueue_(mainQueue), notifications_(notifications) {}

  void loadAllFromPreferences(LoadAllCompletion completion) override;
  std::shared_ptr<TunnelProviderManager> makeManager() override;

  // Adds a saved configuration, as if an earlier run had saved it; loadAll returns it.
  std::shared_ptr<FakeTunnelProviderManager> addSaved(VpnStatus status,
                                                      std::optional<Date> date = std::nullopt);

  // What loadAll returns (the same objects each time, unlike the system's fresh copies, so that
  // the test can drive the connection the page holds).
  std::vector<std::shared_ptr<FakeTunnelProviderManager>> saved;
  // Every manager made by makeManager(), in order.
  std::vector<std::shared_ptr<FakeTunnelProviderManager>> made;
  std::optional<std::string> loadAllError;
  std::optional<std::string> saveError;
  std::optional<std::string> loadError;
  int loadAllCount = 0;

  Queue& mainQueue() { return mainQueue_; }
  NotificationCenter& notifications() { return notifications_; }

 private:
  Queue& mainQueue_;
  NotificationCenter& notifications_;
};

}  // namespace vantrel::testing
