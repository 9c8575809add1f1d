#pragma once

#include "platform/color.h"
#include "platform/ui/bars.h"

namespace vantrel {

// Draws a line under the navigation bar: adds a plain view at x 0, y = the bar's frame height,
// the bar's frame width wide and `height` points high, filled with `color`, as a subview of the
// bar (which owns it). Every call adds one more line and keeps the earlier ones, so a bar shared
// by a stack of pages carries one line per page that set it up, all in the same place.
// Main queue only.
void setBottomBorderColor(ui::NavigationBar& bar, const Color& color, double height);

}  // namespace vantrel
