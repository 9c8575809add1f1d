/*
 * Takes an application delegate through launch and the later lifecycle events. The delegate owns
 * the window from the moment it is made, and it handles each event before a notification for that
 * event goes out, so observers find its work already done.
 */
#include "platform/ui/application_delegate.h"

#include "platform/notification_center.h"
#include "platform/platform.h"
#include "platform/ui/ui_factory.h"

namespace vantrel::ui {

bool launchApplication(UiFactory& ui, ApplicationDelegate& delegate,
                       const std::string& mainDescription) {
  delegate.window = ui.makeWindow();
  std::shared_ptr<ViewController> root = ui.instantiateInitialViewController(mainDescription);
  // The delegate keeps the empty window in this case, and its didFinishLaunchingWithOptions() is
  // not called.
  if (!root) return false;
  delegate.window->setRootViewController(std::move(root));
  const bool launched = delegate.didFinishLaunchingWithOptions();
  // Runs even when the delegate returned false; that result only goes back to the caller.
  delegate.window->makeKeyAndVisible();
  return launched;
}

void deliverLifecycleEvent(ApplicationDelegate& delegate, LifecycleEvent event) {
  NotificationCenter& center = platform().notificationCenter();
  switch (event) {
    case LifecycleEvent::WillResignActive:
      delegate.applicationWillResignActive();
      center.post(kWillResignActiveNotification);
      break;
    case LifecycleEvent::DidEnterBackground:
      delegate.applicationDidEnterBackground();
      center.post(kDidEnterBackgroundNotification);
      break;
    case LifecycleEvent::WillEnterForeground:
      delegate.applicationWillEnterForeground();
      center.post(kWillEnterForegroundNotification);
      break;
    case LifecycleEvent::DidBecomeActive:
      delegate.applicationDidBecomeActive();
      break;
  }
}

}  // namespace vantrel::ui
