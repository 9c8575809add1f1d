/*
 * Gives the line its frame and colour before handing it over, because the move leaves no pointer
 * here to change it through.
 */
#include "shell/navigation_bar_helper.h"

#include "platform/ui/ui_factory.h"

namespace vantrel {

void setBottomBorderColor(ui::NavigationBar& bar, const Color& color, double height) {
  const ui::Rect barFrame = bar.frame();
  std::unique_ptr<ui::View> line = ui::factory().makeView();
  line->setFrame({0, barFrame.height, barFrame.width, height});
  line->setBackgroundColor(color);
  bar.addSubview(std::move(line));
}

}  // namespace vantrel
