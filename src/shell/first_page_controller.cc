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

void FirstPageController::checkUpdate(bool progress, bool show, CompleteHandler completeHander) {
  if (progress) ui::factory().showProgressIndicator(view(), L("PleaseWait"), true);
  // The page may be popped before the reply arrives: the settings still follow the reply, the
  // page's own follow-ups are dropped.
  ui::Weak<FirstPageController> page(this);
  NetManager::requestUpInfoDatas(
      [page, progress, show, completeHander = std::move(completeHander)](
          std::optional<Value> reply, std::optional<std::string> /*message*/) {
        Queue& main = platform().mainQueue();
        if (progress) {
          main.post([page] {
            if (FirstPageController* shown = page.get())
              ui::factory().hideProgressIndicator(shown->view(), true);
          });
        }
        if (!reply) return;
        std::optional<UpdateNotes> notes = applyUpdateReply(*reply);
        if (!notes || !page) return;
        if (completeHander) completeHander(notes->hasNotes());
        if (show) {
          main.post([page, message = notes->text.value_or(std::string()), force = notes->hasForce] {
            if (FirstPageController* shown = page.get()) shown->showUpdateAlert(message, force);
          });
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
