// The connection side of the tunnel blocker page: the configuration it holds and the connect
// state the platform's status reports give it.
#include "platform/application.h"
#include "platform/platform.h"
#include "platform/ui/tab_container.h"
#include "platform/ui/ui_factory.h"
#include "store/data_manager.h"
#include "store/settings_keys.h"
#include "tunnel/ad_block_controller.h"

namespace vantrel {

namespace {

constexpr const char* kServerAddress = "172.0.0.1";
constexpr const char* kLocalizedDescription = "Vantrel Pro";
constexpr const char* kSaveFailedMessage = "Failed, Please try again";

}  // namespace

// On an error or an empty list the state stays as it was, 0 on a fresh page, and no configuration
// is held. The next press of the button then reaches initVPN() through openConnection().
void AdBlockController::checkVpnManager() {
  platform().tunnelProviderManagers().loadAllFromPreferences(
      [self = strongSelf()](std::vector<std::shared_ptr<TunnelProviderManager>> managers,
                            std::optional<std::string> error) {
        if (error || managers.empty()) return;
        self->vpnManager_ = managers.front();
        self->checkConnectState();
      });
}

// Two results only: a tunnel that is still connecting or disconnecting shows as
// ConnectStateDisconnected here, until a status report moves the state on.
void AdBlockController::checkConnectState() {
  const bool connected = vpnManager_ && vpnManager_->connection().status() == VpnStatus::Connected;
  setConnectState(connected ? ConnectStateConnected : ConnectStateDisconnected);
}

void AdBlockController::openConnection() {
  // initVPN() calls back here once its save has succeeded; by then vpnManager_ is set, so the
  // second pass goes beyond this branch.
  if (!vpnManager_) {
    initVPN();
    return;
  }
  const VpnStatus status = vpnManager_->connection().status();
  // The status is asked again although the button already went by connectState_: after
  // checkConnectState() the state can be 1 while the connection is in fact Connecting.
  if (status == VpnStatus::Connected || status == VpnStatus::Connecting) return;
  // With enabled set but on-demand clear, for example, the save below sets both flags and calls
  // this method again, and that second pass enters this branch. A failed save does not run the
  // follow-up, so the two methods cannot call each other endlessly.
  if (vpnManager_->isEnabled() && vpnManager_->isOnDemandEnabled()) {
    // The start waits for a reload that succeeded, so the connection is started from the
    // configuration as it is stored.
    vpnManager_->loadFromPreferences([self = strongSelf()](std::optional<std::string> error) {
      if (error) return;
      // Neither the result nor the error of the start is looked at: the reports tell.
      self->vpnManager_->connection().startVPNTunnel(std::nullopt, nullptr);
    });
    return;
  }
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  saveVpnManager([weak] {
    if (auto page = std::static_pointer_cast<AdBlockController>(weak.lock()))
      page->openConnection();
  });
}

void AdBlockController::closeConnection() {
  if (vpnManager_ && vpnManager_->connection().status() == VpnStatus::Connected)
    vpnManager_->connection().stopVPNTunnel();
}

void AdBlockController::initVPN() {
  platform().tunnelProviderManagers().loadAllFromPreferences(
      [self = strongSelf()](std::vector<std::shared_ptr<TunnelProviderManager>> managers,
                            std::optional<std::string> error) {
        // vpnManager_ stays null after a failed load, so the next press loads again.
        if (error) {
          self->setConnectState(ConnectStateNone);
          return;
        }
        // The member must be set before saveVpnManager(), which works on vpnManager_ and returns
        // at once when it is null.
        self->vpnManager_ = managers.empty() ? self->createManager() : managers.front();
        std::weak_ptr<ui::ViewController> weak = self->weak_from_this();
        self->saveVpnManager([weak] {
          if (auto page = std::static_pointer_cast<AdBlockController>(weak.lock()))
            page->openConnection();
        });
      });
}

std::shared_ptr<TunnelProviderManager> AdBlockController::createManager() {
  std::shared_ptr<TunnelProviderManager> manager =
      platform().tunnelProviderManagers().makeManager();
  manager->setProtocolConfiguration(TunnelProviderProtocol{kServerAddress, std::nullopt, Value()});
  manager->setLocalizedDescription(kLocalizedDescription);
  return manager;
}

void AdBlockController::saveVpnManager(std::function<void()> completion) {
  // Without a configuration the completion is dropped, not run.
  if (!vpnManager_) return;
  // Both flags go in before the save so that the stored configuration carries them;
  // openConnection() chooses between starting and saving by the same two flags.
  vpnManager_->setEnabled(true);
  vpnManager_->setOnDemandEnabled(true);
  vpnManager_->saveToPreferences(
      [self = strongSelf(), completion = std::move(completion)](std::optional<std::string> error) {
        if (error) {
          // State 0 outlasts a later Disconnected report, which vpnStatusDidChange() ignores in
          // that state; a Connecting report still moves it to 2.
          self->setConnectState(ConnectStateNone);
          // In memory only: the next press saves again.
          self->vpnManager_->setEnabled(false);
          self->vpnManager_->setOnDemandEnabled(false);
          self->showSaveFailure();
          return;
        }
        if (completion) completion();
      });
}

void AdBlockController::showSaveFailure() {
  // The toast goes over the tab container when the page sits in one, otherwise over the page's own
  // view.
  ui::ViewController* container = tabBarController();
  ui::View& over = container ? container->view() : view();
  ui::ToastStyle style;
  style.bottomInset = 80;
  style.fadeIn = 0.6;
  style.visible = 1.0;
  style.fadeOut = 0.6;
  ui::factory().showToast(over, kSaveFailedMessage, style);
}

void AdBlockController::vpnStatusDidChange() {
  // Reports that come before a configuration is adopted are ignored; checkVpnManager() reads the
  // status itself when it adopts one.
  if (!vpnManager_) return;
  Application& application = platform().application();
  switch (vpnManager_->connection().status()) {
    case VpnStatus::Invalid:
      setConnectState(ConnectStateDisconnected);
      break;
    case VpnStatus::Disconnected:
      application.setNetworkActivityIndicatorVisible(false);
      // After a failed load or save the page keeps the look of state 0 instead of changing to the
      // disconnected one.
      if (connectState_ != ConnectStateNone) setConnectState(ConnectStateDisconnected);
      break;
    case VpnStatus::Connecting:
      application.setNetworkActivityIndicatorVisible(true);
      setConnectState(ConnectStateConnecting);
      break;
    case VpnStatus::Connected: {
      application.setNetworkActivityIndicatorVisible(false);
      const std::int64_t times = DataManager::getDataWithKey(keys::kAdsBlockerTimes).integerValue();
      DataManager::setData(Value(times + 1), keys::kAdsBlockerTimes);
      setConnectState(ConnectStateConnected);
      break;
    }
    case VpnStatus::Disconnecting:
      application.setNetworkActivityIndicatorVisible(true);
      setConnectState(ConnectStateDisconnecting);
      break;
    // The state is left alone, so a page in state 3 keeps its timer; timerCallback() then shows
    // 00:00:00 until the status is Connected again.
    case VpnStatus::Reasserting:
    default:
      break;
  }
}

void AdBlockController::setConnectState(std::uint64_t state) {
  // Without this test a repeated Connected report would set the look again and replace the running
  // timer.
  if (state == connectState_) return;
  connectState_ = state;
  interfaceShow(state);
  serviceTimer(state == ConnectStateConnected);
}

}  // namespace vantrel
