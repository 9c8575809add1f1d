#pragma once

#include "platform/ui/controller_registry.h"

namespace vantrel {

// Registers the tunnel blocker page as "AdBlockController" (with the description of that name),
// in place of the shell's stand-in.
void registerTunnelControllers(ui::ControllerRegistry& registry);

}  // namespace vantrel
