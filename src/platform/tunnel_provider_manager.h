#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/value.h"

namespace vantrel {

// The status of a VPN connection, with the platform's values.
enum class VpnStatus : long {
  Invalid = 0,
  Disconnected = 1,
  Connecting = 2,
  Connected = 3,
  Reasserting = 4,
  Disconnecting = 5,
};

// "invalid", "disconnected", "connecting", "connected", "reasserting", "disconnecting"; "unknown"
// for a value outside the enumeration.
const char* vpnStatusName(VpnStatus status);

// Posted on the main queue, with no object, at every change of a connection's status.
inline constexpr const char* kVpnStatusDidChangeNotification = "NEVPNStatusDidChangeNotification";

// The protocol part of a packet-tunnel configuration. No credentials are kept.
struct TunnelProviderProtocol {
  std::string serverAddress;
  // The provider extension's bundle identifier; nothing: the application's only provider.
  std::optional<std::string> providerBundleIdentifier;
  // Handed to the provider as it is; null: none.
  Value providerConfiguration;
  friend bool operator==(const TunnelProviderProtocol&, const TunnelProviderProtocol&) = default;
};

// The connection a configuration drives. Main queue only.
class VpnConnection {
 public:
  virtual ~VpnConnection() = default;
  virtual VpnStatus status() const = 0;
  // When the tunnel connected; set while the status is Connected, nothing otherwise.
  virtual std::optional<Date> connectedDate() const = 0;
  // Starts the tunnel with the options handed to the provider (nothing: none). False, with the
  // reason in `error` when given, when it cannot start; otherwise the status reports follow.
  virtual bool startVPNTunnel(const std::optional<Dictionary>& options, std::string* error) = 0;
  // Stops the tunnel; the status reports follow. Nothing when it is not running.
  virtual void stopVPNTunnel() = 0;
};

// One packet-tunnel configuration of the application: an in-memory copy that save writes to the
// system's preferences and load refreshes from them. Main queue only; completions run on the
// main queue with an error text, or nothing on success.
class TunnelProviderManager {
 public:
  using Completion = std::function<void(std::optional<std::string> error)>;

  virtual ~TunnelProviderManager() = default;

  virtual bool isEnabled() const = 0;
  virtual void setEnabled(bool enabled) = 0;
  virtual bool isOnDemandEnabled() const = 0;
  virtual void setOnDemandEnabled(bool enabled) = 0;
  virtual const std::optional<TunnelProviderProtocol>& protocolConfiguration() const = 0;
  virtual void setProtocolConfiguration(std::optional<TunnelProviderProtocol> protocol) = 0;
  // The name under which the system lists the configuration.
  virtual const std::string& localizedDescription() const = 0;
  virtual void setLocalizedDescription(std::string description) = 0;

  // The connection of the configuration; lives as long as this object.
  virtual VpnConnection& connection() = 0;

  // Writes this copy to the preferences (the first save of a new configuration may ask the user).
  virtual void saveToPreferences(Completion completion) = 0;
  // Refreshes this copy from the preferences.
  virtual void loadFromPreferences(Completion completion) = 0;
};

// The system's side of the application's packet-tunnel configurations. Main queue only;
// completions run on the main queue.
class TunnelProviderManagers {
 public:
  using LoadAllCompletion =
      std::function<void(std::vector<std::shared_ptr<TunnelProviderManager>> managers,
                         std::optional<std::string> error)>;

  virtual ~TunnelProviderManagers() = default;

  // The application's saved configurations (possibly none), each as a fresh copy, in the order
  // they were first saved; or an error.
  virtual void loadAllFromPreferences(LoadAllCompletion completion) = 0;
  // A new configuration, not saved: disabled, with no protocol and no description.
  virtual std::shared_ptr<TunnelProviderManager> makeManager() = 0;
};

}  // namespace vantrel
