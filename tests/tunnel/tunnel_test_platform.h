#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/host_tunnel_manager.h"
#include "platform/ui/alert_controller.h"
#include "shell/shell_test_platform.h"
#include "tunnel/ad_block_controller.h"

namespace vantrel::testing {

// The shell's test platform with the tunnel blocker page registered, the remote switch on (the
// page is the first tab, shown at launch) and the introduction already seen, so that a test
// changes only what it is about. Texts are their keys in brackets ("[ADBC_NO4]"). The tunnel
// configurations are the in-memory double (`tunnels`) unless useHostTunnels() gives the host's
// manager, which asks for permission with the real alert.
class TunnelPlatform : public ShellPlatform {
 public:
  TunnelPlatform();

  TunnelProviderManagers& tunnelProviderManagers() override;
  void useHostTunnels(const std::filesystem::path& file, TunnelFault fault = TunnelFault::None);
  HostTunnelManager& hostTunnels() { return *host_; }

  // The tunnel blocker page (after launch()).
  AdBlockController& page();
  // The text of the page's label with that object name; "(none)" when there is none.
  std::string text(const std::string& labelName);
  ui::Button& button();
  // Taps the connect button as the user does.
  void tapButton();
  // The alert presented over the application or over the page, if any.
  ui::AlertController* alert();
  // Chooses the presented alert's action of that title; false when there is none.
  bool chooseAlert(const std::string& title);
  // The messages of the toasts on screen.
  std::vector<std::string> toasts();
  // Where the first toast is, in the tab container's coordinates; nothing when none shows.
  std::optional<ui::Rect> toastFrame();

 private:
  std::unique_ptr<HostTunnelManager> host_;
};

}  // namespace vantrel::testing
