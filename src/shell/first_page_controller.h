#pragma once

#include <functional>
#include <string>

#include "platform/ui/view_controller.h"

namespace vantrel {

// The base of every page of the application. Main queue only.
//
// On load it tints its navigation stack's bar with the theme blue, draws the blue line under it
// and routes the platform's will-resign-active, will-enter-foreground and did-enter-background
// notifications to the handlers below, until the page is destroyed. A page that overrides
// viewDidLoad() or a handler calls the base's version first.
//
// It also carries the update check, which every page may run (checkUpdate()).
class FirstPageController : public ui::ViewController {
 public:
  FirstPageController() = default;
  ~FirstPageController() override;

  void viewDidLoad() override;

  // The application's lifecycle, as the notifications tell it. Empty here.
  virtual void willResignActive() {}
  virtual void willEnterForeground() {}
  virtual void didEnterBackground() {}

  // Receives true when the update reply carried update notes (a non-empty text).
  using CompleteHandler = std::function<void(bool hasNotes)>;

  // Asks the server for update information ("getUpInfo") and acts on the reply:
  //  - `progress`: shows the progress indicator over the page's view until the reply or the
  //    failure arrives (its hiding is queued on the main queue before anything else happens);
  //  - a reply with a higher version than the request version sets "NeedUpdate";
  //  - a reply with update information stores its remote switch in "OpenAdsPage" and posts
  //    "OpenNotification" when that turns from false to true; then `completeHander` (may be
  //    empty) gets whether there are update notes, and, when `show`, the update alert is queued
  //    on the main queue.
  // A failed call, a reply whose success flag is false, or one without update information calls
  // nothing. The settings are written and the notification posted even when the page is gone by
  // the time the reply arrives; what belongs to the page (indicator, completion, alert) is
  // dropped with it.
  void checkUpdate(bool progress, bool show, CompleteHandler completeHander);

  // Presents the update alert: the update action, which opens the application's store page,
  // and, unless `isForce`, a cancel action that does nothing. `message` may be empty.
  void showUpdateAlert(const std::string& message, bool isForce);
};

}  // namespace vantrel
