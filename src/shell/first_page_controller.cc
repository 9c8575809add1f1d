#include "shell/first_page_controller.h"

#include <memory>
#include <optional>
#include <utility>

#include "net/net_manager.h"
#include "platform/bundle.h"
#include "platform/color.h"
#include "platform/notification_center.h"
#include "platform/platform.h"
#include "platform/queue.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_factory.h"
#include "platform/ui/weak.h"
#include "shell/navigation_bar_helper.h"
#include "shell/update_reply.h"
#include "store/utilities.h"

namespace vantrel {

FirstPageController::~FirstPageController() {
  platform().notificationCenter().removeObserver(this);
}

void FirstPageController::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  if (ui::NavigationController* navigation = navigationController()) {
    ui::NavigationBar& bar = navigation->navigationBar();
    bar.setBarTintColor(kThemeBlue);
    setBottomBorderColor(bar, kThemeBlue, 1);
  }
  NotificationCenter& center = platform().notificationCenter();
  // Removed in the destructor, so the callbacks never see a destroyed page.
  center.addObserver(this, kWillResignActiveNotification, [this] { willResignActive(); });
  center.addObserver(this, kWillEnterForegroundNotification, [this] { willEnterForeground(); });
  center.addObserver(this, kDidEnterBackgroundNotification, [this] { didEnterBackground(); });
}

namespace {

// One update check between its request and its reply. The page may be popped before the reply
// arrives: the settings still follow the reply, the page's own follow-ups are dropped.
struct UpdateCheck {
  ui::Weak<FirstPageController> page;
  bool progress;
  bool show;
  FirstPageController::CompleteHandler completion;

  // On the main queue.
  void replied(const std::optional<Value>& reply) const {
    Queue& main = platform().mainQueue();
    if (progress) {
      main.post([page = page] {
        if (FirstPageController* shown = page.get())
          ui::factory().hideProgressIndicator(shown->view(), true);
      });
    }
    if (!reply) return;
    const std::optional<UpdateNotes> notes = applyUpdateReply(*reply);
    if (!notes || !page) return;
    if (completion) completion(notes->hasNotes());
    if (show) {
      main.post(
          [page = page, message = notes->text.value_or(std::string()), force = notes->hasForce] {
            if (FirstPageController* shown = page.get()) shown->showUpdateAlert(message, force);
          });
    }
  }
};

}  // namespace

void FirstPageController::checkUpdate(bool progress, bool show, CompleteHandler completeHander) {
  if (progress) ui::factory().showProgressIndicator(view(), L("PleaseWait"), true);
  auto check = std::make_shared<const UpdateCheck>(
      UpdateCheck{ui::Weak<FirstPageController>(this), progress, show, std::move(completeHander)});
  NetManager::requestUpInfoDatas(
      [check](std::optional<Value> reply, std::optional<std::string> /*message*/) {
        // The reply comes back on the queue the check was started on; a check started outside
        // any main-queue task (an event the toolkit delivered directly) still handles its reply
        // on the main queue, where the pages live.
        Queue& main = platform().mainQueue();
        if (Queue::current() == &main) {
          check->replied(reply);
        } else {
          main.post([check, reply = std::move(reply)] { check->replied(reply); });
        }
      });
}

void FirstPageController::showUpdateAlert(const std::string& message, bool isForce) {
  auto alert = std::make_shared<ui::AlertController>(L("FPC_NO0"), message);
  alert->addAction(
      {L("FPC_NO1"), ui::AlertActionStyle::Default, [] { Utilities::openAppStoreForUpdate(); }});
  if (!isForce) alert->addAction({L("Cancel"), ui::AlertActionStyle::Cancel, {}});
  present(std::move(alert), true);
}

}  // namespace vantrel
