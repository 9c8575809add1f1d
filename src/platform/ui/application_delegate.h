#pragma once

#include <memory>
#include <string>

#include "platform/ui/window.h"

namespace vantrel {
class UiFactory;
}

namespace vantrel::ui {

// The application's delegate. The platform calls it on the main queue; the lifecycle
// notifications (notification_center.h) are posted right after the matching call (becoming
// active has none).
class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;
  virtual bool didFinishLaunchingWithOptions() { return true; }
  virtual void applicationWillResignActive() {}
  virtual void applicationDidEnterBackground() {}
  virtual void applicationWillEnterForeground() {}
  virtual void applicationDidBecomeActive() {}
  virtual void applicationWillTerminate() {}

  // The window made from the main description.
  std::unique_ptr<Window> window;
};

// Launches the application as the platform's application loop does at start: makes the window,
// gives it to the delegate, instantiates the initial page of the description `mainDescription`
// as its root, calls didFinishLaunchingWithOptions() and then shows the window (so the root's
// view loads after the delegate's launch). Returns that call's result; false also when the
// description has no initial page (the window is then neither filled nor shown). Running the
// loop itself is the host's.
bool launchApplication(UiFactory& ui, ApplicationDelegate& delegate,
                       const std::string& mainDescription);

enum class LifecycleEvent {
  WillResignActive,
  DidEnterBackground,
  WillEnterForeground,
  DidBecomeActive
};

// Calls the delegate's method for the event and posts the matching notification on the
// platform's notification center (DidBecomeActive has none).
void deliverLifecycleEvent(ApplicationDelegate& delegate, LifecycleEvent event);

}  // namespace vantrel::ui
