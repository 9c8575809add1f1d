#pragma once

#include "platform/ui/controller_registry.h"

namespace vantrel {

// Registers the settings menu "MeViewController" and the pages it leads to:
// "AboutViewController", "QuestViewController", "PrivacyViewController" and the tutorial video
// page "VideoViewController" (each with the description of its name).
void registerPageControllers(ui::ControllerRegistry& registry);

}  // namespace vantrel
