#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/timer.h"
#include "platform/tunnel_provider_manager.h"
#include "platform/ui/controls.h"
#include "platform/ui/weak.h"
#include "shell/first_page_controller.h"

namespace vantrel {

// The connect state of the tunnel blocker page.
enum ConnectState : std::uint64_t {
  ConnectStateNone = 0,
  ConnectStateDisconnected = 1,
  ConnectStateConnecting = 2,
  ConnectStateConnected = 3,
  ConnectStateDisconnecting = 4,
};

// The tunnel blocker page, the first tab: turns network-wide blocking on and off through the
// application's one packet-tunnel configuration, shows the connect state and the time connected,
// plays the first-launch introduction, keeps the advertising-domain list ("AdsList") of the group
// store up to date for the tunnel's provider, runs the daily update check and leads to the FAQ
// page. Its views come from the description "AdBlockController". Main queue only.
//
// Connect state: 0 until a usable configuration is known; every change goes through
// setConnectState(), which applies the look of the state and runs the connected-time timer
// exactly while the state is ConnectStateConnected. The platform's status reports
// (kVpnStatusDidChangeNotification) move the state as vpnStatusDidChange() says.
//
// Completions of the platform's loads, reload and save keep the page alive until they have run;
// the follow-ups handed to saveVpnManager() hold it weakly and do nothing once it is gone.
class AdBlockController : public FirstPageController {
 public:
  AdBlockController();
  ~AdBlockController() override;

  void awakeFromNib(ui::View& root) override;
  // The set-up, in order: the base's; background, title and fixed texts; the button's corners and
  // backgrounds; the look of ConnectStateNone; the introduction box unless "NotFirstLaunch";
  // checkVpnManager(); the status observer; fetchDataFromServer(); the daily update check (when
  // "AlertUpdateTime" is absent or more than 86400 s old: checkUpdate without progress, showing
  // the alert as "NeedUpdate" stood before, and the date stored at once); "tryOnce".
  void viewDidLoad() override;
  // While the introduction shows: starts the turning and schedules findResult() in 2 s.
  void viewDidAppear(bool animated) override;
  // The base's, then fetchDataFromServer().
  void willEnterForeground() override;

  // "listAds": a reply whose success flag reads true replaces "AdsList" with its list (removing
  // it when the reply has none); anything else leaves it.
  void fetchDataFromServer();
  // The look of a connect state; each state sets only what it names, other values nothing.
  void interfaceShow(std::uint64_t state);
  bool isFirst() const { return isFirst_; }
  // Shows the introduction box (true) or the main box.
  void setIsFirst(bool isFirst);
  // The connected-time timer, made on first use: every 1 s on the main queue.
  const std::shared_ptr<Timer>& serviceTimer();
  // Stops the timer; with true, restarts it from 0 and fires it at once.
  void serviceTimer(bool on);
  // Shows the time since the connection's connected date (0 when it is not connected).
  void timerCallback(Timer& timer);
  // The introduction's second step: the logo moves onto the main box's over 1 s, then the main
  // box shows, "NotFirstLaunch" becomes 1 and the turning stops.
  void findResult();
  void startCycleAnim();
  void endCycleAnim();
  // In state 0 or 1 connects, in state 3 disconnects, otherwise nothing.
  void clickOpenBlockerBtn(ui::Control& sender);
  // Performs "enterQuestViewController" (the FAQ page).
  void clickQuestBtn(ui::Control& sender);

  // The connection side.
  // Adopts the first saved configuration, if any, and shows its state.
  void checkVpnManager();
  // State 3 when the held configuration's connection is connected, else 1.
  void checkConnectState();
  void blockerConnecting() { openConnection(); }
  void blockDisconnect() { closeConnection(); }
  // Starts the tunnel: sets the configuration up first when none is held, saves it when its
  // enabled and on-demand flags are not both set, else reloads it and starts its connection.
  // Nothing while it is connected or connecting.
  void openConnection();
  // Stops the tunnel when it is connected.
  void closeConnection();
  // Adopts the first saved configuration or a new one, then saves it and connects.
  void initVPN();
  // A new, unsaved configuration: server address "172.0.0.1", description "Vantrel Pro".
  std::shared_ptr<TunnelProviderManager> createManager();
  // Sets both flags and saves; `completion` runs only after a successful save. A failed save sets
  // state 0, clears both flags in memory and shows the toast "Failed, Please try again".
  void saveVpnManager(std::function<void()> completion);
  // A status report: moves the state by the held connection's status.
  void vpnStatusDidChange();
  std::uint64_t connectState() const { return connectState_; }
  // Nothing when unchanged; otherwise stores it, applies its look and runs the timer exactly
  // while it is ConnectStateConnected.
  void setConnectState(std::uint64_t state);

  const std::shared_ptr<TunnelProviderManager>& vpnManager() const { return vpnManager_; }

 private:
  std::shared_ptr<AdBlockController> strongSelf();
  void showSaveFailure();

  std::shared_ptr<TunnelProviderManager> vpnManager_;
  std::uint64_t connectState_ = ConnectStateNone;
  bool isFirst_ = false;
  double serviceStartTime_ = 0;
  std::shared_ptr<Timer> serviceTimer_;

  ui::Weak<ui::View> originViewBox_;
  ui::Weak<ui::View> viewBox_;
  ui::Weak<ui::ImageView> cycleImageView_;
  ui::Weak<ui::ImageView> logo1ImageView_;
  ui::Weak<ui::ImageView> logo2ImageView_;
  ui::Weak<ui::Label> originAlertLabel_;
  ui::Weak<ui::Label> alertLabel_;
  ui::Weak<ui::Label> adAlertLabel_;
  ui::Weak<ui::Label> deviceInfoLabel_;
  ui::Weak<ui::Button> openBlockerBtn_;
};

}  // namespace vantrel
