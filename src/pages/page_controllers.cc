/*
 * Ties five page classes to the text names under which a controller registry holds them. The one
 * function fills the registry it is handed and keeps no state of its own.
 */
#include "pages/page_controllers.h"

#include "pages/about_view_controller.h"
#include "pages/me_view_controller.h"
#include "pages/privacy_view_controller.h"
#include "pages/quest_view_controller.h"
#include "pages/video_view_controller.h"

namespace vantrel {

void registerPageControllers(ui::ControllerRegistry& registry) {
  registry.add<MeViewController>("MeViewController");
  registry.add<AboutViewController>("AboutViewController");
  registry.add<QuestViewController>("QuestViewController");
  registry.add<PrivacyViewController>("PrivacyViewController");
  registry.add<VideoViewController>("VideoViewController");
}

}  // namespace vantrel
