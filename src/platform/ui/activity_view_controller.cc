/*
 * Fills the share sheet's page with a view that the factory builds from the controller itself.
 */
#include "platform/ui/activity_view_controller.h"

#include "platform/ui/ui_factory.h"

namespace vantrel::ui {

void ActivityViewController::loadView() {
  setView(factory().makeActivityView(*this));
}

}  // namespace vantrel::ui
