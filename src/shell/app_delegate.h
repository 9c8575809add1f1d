#pragma once

#include "platform/ui/application_delegate.h"

namespace vantrel {

// The application's delegate. It does nothing of its own: the main description builds the
// window and the pages, and the pages learn of lifecycle changes through the notification
// centre. The window made from the main description is kept in the base's `window`.
class AppDelegate : public ui::ApplicationDelegate {
 public:
  // Returns true.
  bool didFinishLaunchingWithOptions() override { return true; }
};

}  // namespace vantrel
