/*
 * Reaches the UI factory through the current platform object, and forwards animations to it with
 * their callbacks moved.
 */
#include "platform/ui/ui_factory.h"

#include "platform/platform.h"

namespace vantrel::ui {

UiFactory& factory() {
  return *platform().ui();
}

void animate(double duration, std::function<void()> animations,
             std::function<void(bool finished)> completion) {
  factory().animate(duration, std::move(animations), std::move(completion));
}

}  // namespace vantrel::ui
