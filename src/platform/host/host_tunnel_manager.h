#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/host/settings.h"
#include "platform/notification_center.h"
#include "platform/queue.h"
#include "platform/tunnel_provider_manager.h"

namespace vantrel {

namespace ui {
class ViewController;
}

// The packet-tunnel provider extension as the host runs it, told when the tunnel comes up and
// goes down. Called on the main queue.
class HostTunnelProvider {
 public:
  virtual ~HostTunnelProvider() = default;
  // The tunnel of the configuration with `protocol` became Connected (or was found Connected
  // when the provider was set). `options`: the start's options.
  virtual void startTunnel(const TunnelProviderProtocol& protocol,
                           const std::optional<Dictionary>& options) = 0;
  // The tunnel became Disconnected.
  virtual void stopTunnel() = 0;
};

// A provider that does what the extension does at the start, before it filters: it reads the
// advertising-domain list that the application left in the group store.
class DomainListTunnelProvider : public HostTunnelProvider {
 public:
  // `readList`: the list as the group store holds it now (null when there is none).
  explicit DomainListTunnelProvider(std::function<Value()> readList)
      : readList_(std::move(readList)) {}
  void startTunnel(const TunnelProviderProtocol& protocol,
                   const std::optional<Dictionary>& options) override;
  void stopTunnel() override;

  // The list read at the last start while the tunnel is up; nothing while it is down.
  const std::optional<Value>& domains() const { return domains_; }

 private:
  std::function<Value()> readList_;
  std::optional<Value> domains_;
};

// The system's tunnel configurations and connections, as the host keeps them. Main queue only.
//
// The saved configurations, each connection's status and connected date live in one
// property-list file (a dictionary whose "Configurations" is an array of dictionaries), replaced
// atomically at every change, so that the connection outlives the application and a later
// launch, or `vantrel tunnel status`, finds it as it was. A file that cannot be read as such
// (truncated, another format, members of the wrong kind) reads as no configuration and is moved
// aside to "<name>.corrupt"; when even that fails nothing is ever written over it (saves fail).
//
// As on the phone:
//  - the first save of a new configuration asks the user (setPermissionPrompt; in the window the
//    alert of alertPermissionPrompt): a refusal fails the save with "permission denied" and is not
//    remembered, so the next save asks again; a saved configuration is never asked about again;
//  - a start (of a saved, enabled configuration) moves the connection to Connecting at once and
//    to Connected kConnectSeconds later on the platform clock, setting the connected date; a stop
//    moves it to Disconnecting at once and to Disconnected kDisconnectSeconds later; every change
//    posts kVpnStatusDidChangeNotification on the main queue;
//  - the on-demand flag is kept as set, but nothing reconnects on demand;
//  - a transition that a quit interrupted is completed by the next launch as if the system had
//    gone on with it (a start begun more than kConnectSeconds ago is Connected since then).
// Completions are posted to the main queue.
class HostTunnelManager : public TunnelProviderManagers {
 public:
  static constexpr double kConnectSeconds = 1.0;
  static constexpr double kDisconnectSeconds = 0.5;

  struct Options {
    std::filesystem::path file;
    Queue& mainQueue;
    Clock& clock;
    NotificationCenter& notifications;
    // The application's name in the permission alert.
    std::string applicationName;
    TunnelFault fault = TunnelFault::None;
  };
  explicit HostTunnelManager(Options options);
  ~HostTunnelManager() override;
  HostTunnelManager(const HostTunnelManager&) = delete;
  HostTunnelManager& operator=(const HostTunnelManager&) = delete;

  void loadAllFromPreferences(LoadAllCompletion completion) override;
  std::shared_ptr<TunnelProviderManager> makeManager() override;

  // Asks the user whether the application may add its configuration: `answer` runs once, on the
  // main queue, with the choice.
  using PermissionPrompt = std::function<void(const std::string& title, const std::string& message,
                                              std::function<void(bool allowed)> answer)>;
  // How the first save of a new configuration asks; without one such saves are not allowed.
  void setPermissionPrompt(PermissionPrompt prompt);
  // Gives the provider, which from now on is started and stopped with the tunnel; it is started
  // at once when a tunnel is connected. Null removes it (without stopping it).
  void setProvider(std::unique_ptr<HostTunnelProvider> provider);
  HostTunnelProvider* provider() const;

  // The state of the first saved configuration's connection; nothing when none is saved.
  struct TunnelState {
    VpnStatus status;
    std::optional<Date> connectedDate;
  };
  std::optional<TunnelState> firstTunnel() const;

  const std::filesystem::path& file() const;
  // Where a damaged file was moved when the manager was made, if it was.
  std::optional<std::filesystem::path> movedAside() const;

  class System;

 private:
  std::shared_ptr<System> system_;
};

// The phone's permission alert, with the actions "Don't Allow" and "Allow", presented over the page
// that `presenter` returns (the frontmost one). No page, or one that already presents something,
// answers not allowed.
HostTunnelManager::PermissionPrompt alertPermissionPrompt(
    std::function<ui::ViewController*()> presenter);

}  // namespace vantrel
