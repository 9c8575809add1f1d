/*
 * Runs the screen of the tunnel blocker page: its set-up, the first-launch introduction, the look
 * of each connect state and the display of the time connected. awakeFromNib() has to find the
 * views before viewDidLoad() fills them. A button press goes by connectState_ to the connection
 * side, and the outcome comes back through setConnectState(), which calls interfaceShow() and
 * starts or stops the timer. On a first launch viewDidAppear() starts the turning, and
 * findResult() later swaps the introduction for the main box.
 */
#include "tunnel/ad_block_controller.h"

#include <cmath>

#include "net/ads_data.h"
#include "net/net_manager.h"
#include "platform/bundle.h"
#include "platform/clock.h"
#include "platform/color.h"
#include "platform/notification_center.h"
#include "platform/platform.h"
#include "platform/queue.h"
#include "platform/ui/ui_factory.h"
#include "store/data_manager.h"
#include "store/settings_keys.h"
#include "store/utilities.h"
#include "tunnel/tunnel_pages.h"

namespace vantrel {

namespace {

constexpr Color kButtonTitleBlue{0.149, 0.373, 0.992, 1};
constexpr Color kButtonHighlight{0.541, 0.722, 0.988, 1};
constexpr Color kWhite{1, 1, 1, 1};
constexpr const char* kCycleAnimationKey = "cycleRotationAnimation";
// 24 x 60 x 60 seconds.
constexpr double kDailyCheckSeconds = 86400;

}  // namespace

AdBlockController::AdBlockController() {
  registerAction("clickOpenBlockerBtn",
                 [this](ui::Control& sender) { clickOpenBlockerBtn(sender); });
  registerAction("clickQuestBtn", [this](ui::Control& sender) { clickQuestBtn(sender); });
}

AdBlockController::~AdBlockController() {
  // The timer's callback holds the page weakly, so the page can go while the timer is still
  // repeating; this ends the repeats.
  if (serviceTimer_) serviceTimer_->invalidate();
}

void AdBlockController::awakeFromNib(ui::View& root) {
  FirstPageController::awakeFromNib(root);
  originViewBox_ = root.viewNamed("originViewBox");
  viewBox_ = root.viewNamed("viewBox");
  cycleImageView_ = root.find<ui::ImageView>("cycleImageView");
  logo1ImageView_ = root.find<ui::ImageView>("logo1ImageView");
  logo2ImageView_ = root.find<ui::ImageView>("logo2ImageView");
  originAlertLabel_ = root.find<ui::Label>("originAlertLabel");
  alertLabel_ = root.find<ui::Label>("alertLabel");
  adAlertLabel_ = root.find<ui::Label>("adAlertLabel");
  deviceInfoLabel_ = root.find<ui::Label>("deviceInfoLabel");
  openBlockerBtn_ = root.find<ui::Button>("openBlockerBtn");
}

void AdBlockController::viewDidLoad() {
  FirstPageController::viewDidLoad();
  view().setBackgroundColor(kThemeBlue);
  navigationItem().setTitle(L("ADBC_NO0"));
  if (ui::Label* label = originAlertLabel_.get()) label->setText(L("ADBC_NO1"));
  if (ui::Button* button = openBlockerBtn_.get()) {
    // The corners are cut from the background images set below, which would otherwise show as full
    // rectangles.
    button->layer().setMasksToBounds(true);
    // Four less than a full half circle: a button 48 high gets a radius of 24 - 4 = 20.
    button->layer().setCornerRadius(button->bounds().height / 2 - 4);
    button->setBackgroundImage(Utilities::imageWithColor(kWhite), ui::ControlState::Normal);
    button->setBackgroundImage(Utilities::imageWithColor(kButtonHighlight),
                               ui::ControlState::Highlighted);
  }
  if (ui::Label* label = alertLabel_.get()) label->setText(L("ADBC_NO2"));
  // Called directly because connectState_ already starts at ConnectStateNone, and
  // setConnectState() would return without applying the look.
  interfaceShow(ConnectStateNone);
  // Has to be settled here, since viewDidAppear() decides by isFirst_ whether the introduction
  // plays.
  setIsFirst(!DataManager::getDataWithKey(keys::kNotFirstLaunch).boolValue());
  checkVpnManager();
  // Removed by the base's destructor, with the lifecycle observers.
  platform().notificationCenter().addObserver(static_cast<FirstPageController*>(this),
                                              kVpnStatusDidChangeNotification,
                                              [this] { vpnStatusDidChange(); });
  fetchDataFromServer();

  const Value lastCheck = DataManager::getDataWithKey(keys::kAlertUpdateTime);
  const Date now = platform().clock().now();
  const Date* last = lastCheck.asDate();
  // A stored value that is not a date counts as no check yet. The limit itself is not enough: with
  // the last check at 1000, a load at 87400 is 86400 s later and does nothing, one at 87401
  // checks.
  if (!last || now.secondsSince1970 - last->secondsSince1970 > kDailyCheckSeconds) {
    const bool show = DataManager::getDataWithKey(keys::kNeedUpdate).boolValue();
    checkUpdate(false, show, nullptr);
    DataManager::setData(Value(now), keys::kAlertUpdateTime);
  }

  NetManager::requestTryDatas([](const Value& /*reply*/) {});
}

void AdBlockController::viewDidAppear(bool animated) {
  FirstPageController::viewDidAppear(animated);
  // findResult() clears isFirst_ when it ends, so coming back to the page later does not replay
  // the introduction.
  if (!isFirst_) return;
  startCycleAnim();
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  // The logo's move takes 1 s more, so the main box shows about 3 s after the page appeared.
  platform().mainQueue().postAfter(2.0, [weak] {
    if (auto page = std::static_pointer_cast<AdBlockController>(weak.lock())) page->findResult();
  });
}

void AdBlockController::willEnterForeground() {
  FirstPageController::willEnterForeground();
  fetchDataFromServer();
}

void AdBlockController::fetchDataFromServer() {
  // The handler captures nothing of the page and writes only to the group store, so it works even
  // when the page has gone before the reply.
  NetManager::requestAdsDatas([](const Value& reply) {
    const AdsData data(reply);
    if (data.status()) DataManager::setGroupData(data.list(), keys::kAdsList);
  });
}

// What a state does not set stays from the one before. Going from 3 through 4 to 1, the button
// keeps its closing images while disconnecting and changes only its title; state 1 then restores
// the blue title and the plain backgrounds.
void AdBlockController::interfaceShow(std::uint64_t state) {
  ui::Label* device = deviceInfoLabel_.get();
  ui::Label* alert = adAlertLabel_.get();
  ui::Button* button = openBlockerBtn_.get();
  auto setTitle = [button](const char* key) {
    if (button) button->setTitle(L(key), ui::ControlState::Normal);
  };
  auto showModel = [device] {
    if (device) device->setText(DataManager::model());
  };
  switch (state) {
    case ConnectStateNone:
      showModel();
      if (alert) alert->setText(L("ADBC_NO3"));
      setTitle("ADBC_NO4");
      break;
    case ConnectStateDisconnected:
      showModel();
      if (alert) alert->setText(L("ADBC_NO5"));
      setTitle("ADBC_NO4");
      if (button) {
        button->setTitleColor(kButtonTitleBlue, ui::ControlState::Normal);
        button->setBackgroundImage(Utilities::imageWithColor(kWhite), ui::ControlState::Normal);
        button->setBackgroundImage(Utilities::imageWithColor(kButtonHighlight),
                                   ui::ControlState::Highlighted);
      }
      break;
    case ConnectStateConnecting:
      showModel();
      setTitle("ADBC_NO6");
      break;
    // The device label is not set here: setConnectState() starts the timer right after this, and
    // its first firing replaces the model with the time.
    case ConnectStateConnected:
      if (alert) alert->setText(L("ADBC_NO7"));
      setTitle("ADBC_NO8");
      if (button) {
        button->setTitleColor(kWhite, ui::ControlState::Normal);
        button->setBackgroundImage(Image::named("AdCloseBtn"), ui::ControlState::Normal);
        button->setBackgroundImage(Image::named("AdCloseBtnSel"), ui::ControlState::Highlighted);
      }
      break;
    case ConnectStateDisconnecting:
      setTitle("ADBC_NO9");
      break;
    default:
      break;
  }
}

// The two boxes get opposite values, so one of them shows at a time.
void AdBlockController::setIsFirst(bool isFirst) {
  isFirst_ = isFirst;
  if (ui::View* box = originViewBox_.get()) box->setHidden(!isFirst);
  if (ui::View* box = viewBox_.get()) box->setHidden(isFirst);
}

const std::shared_ptr<Timer>& AdBlockController::serviceTimer() {
  // Asking for the timer also starts it, so a caller that only wants to know whether one runs must
  // look at serviceTimer_ instead.
  if (!serviceTimer_) {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    serviceTimer_ = Timer::scheduledTimer(1.0, true, [weak](Timer& timer) {
      if (auto page = std::static_pointer_cast<AdBlockController>(weak.lock()))
        page->timerCallback(timer);
    });
  }
  return serviceTimer_;
}

void AdBlockController::serviceTimer(bool on) {
  if (serviceTimer_ && serviceTimer_->isValid()) {
    serviceTimer_->invalidate();
    // Cleared so that the accessor makes a new timer; an invalidated one does not run again.
    serviceTimer_ = nullptr;
  }
  if (!on) return;
  serviceStartTime_ = 0;
  // Fired at once because the first regular firing comes a second later, and the label would show
  // the device model until then.
  serviceTimer()->fire();
}

void AdBlockController::timerCallback(Timer& /*timer*/) {
  // Despite its name the field holds the seconds elapsed. They are worked out afresh from the
  // connected date, not counted by firings, so late firings add no error and a tunnel that was up
  // before the page loaded shows its full time. Connected at 1000 and read at 4725, it holds 3725
  // and the label shows 01:02:05.
  serviceStartTime_ = 0;
  if (vpnManager_ && vpnManager_->connection().status() == VpnStatus::Connected) {
    if (std::optional<Date> connected = vpnManager_->connection().connectedDate())
      serviceStartTime_ = platform().clock().now().secondsSince1970 - connected->secondsSince1970;
  }
  if (ui::Label* device = deviceInfoLabel_.get())
    device->setText(Utilities::stringByTime(serviceStartTime_));
}

void AdBlockController::findResult() {
  ui::ImageView* moving = logo1ImageView_.get();
  ui::ImageView* target = logo2ImageView_.get();
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  ui::animate(
      1.0,
      [moving, target] {
        if (moving && target) moving->setFrame(target->frame());
      },
      [weak](bool /*finished*/) {
        // The finished flag is ignored: an animation cut short still ends the introduction.
        auto page = std::static_pointer_cast<AdBlockController>(weak.lock());
        if (!page) return;
        page->setIsFirst(false);
        // Stored only now, so an application closed during the introduction plays it again at the
        // next launch.
        DataManager::setData(Value(1), keys::kNotFirstLaunch);
        if (!page->isFirst_) page->endCycleAnim();
      });
}

void AdBlockController::startCycleAnim() {
  ui::ImageView* cycle = cycleImageView_.get();
  if (!cycle) return;
  ui::BasicAnimation turning;
  turning.keyPath = "transform.rotation.z";
  turning.toValue = static_cast<float>(2 * M_PI);
  turning.duration = 5.0;
  // Each turn adds to the one before, so the rotation carries on from a full circle.
  turning.cumulative = true;
  // 2 to the power of 64 turns of 5 s each, in effect endless; the turning stops when
  // endCycleAnim() removes it by its key.
  turning.repeatCount = static_cast<float>(18446744073709551616.0);
  cycle->layer().addAnimation(std::move(turning), kCycleAnimationKey);
}

void AdBlockController::endCycleAnim() {
  if (ui::ImageView* cycle = cycleImageView_.get())
    cycle->layer().removeAnimation(kCycleAnimationKey);
}

void AdBlockController::clickOpenBlockerBtn(ui::Control& /*sender*/) {
  // A press while connecting or disconnecting falls to the default and is ignored, so a start or
  // stop under way is not crossed by another.
  switch (connectState_) {
    case ConnectStateNone:
    case ConnectStateDisconnected:
      blockerConnecting();
      break;
    case ConnectStateConnected:
      blockDisconnect();
      break;
    default:
      break;
  }
}

void AdBlockController::clickQuestBtn(ui::Control& /*sender*/) {
  performSegue("enterQuestViewController", Value());
}

// The base hands out a pointer to its own type, hence the cast. The page must already be owned by
// a shared_ptr, so this cannot be used from the constructor or the destructor.
std::shared_ptr<AdBlockController> AdBlockController::strongSelf() {
  return std::static_pointer_cast<AdBlockController>(shared_from_this());
}

void registerTunnelControllers(ui::ControllerRegistry& registry) {
  registry.add<AdBlockController>("AdBlockController");
}

}  // namespace vantrel
