#include "platform/ui/alert_controller.h"

#include "platform/ui/ui_factory.h"

namespace vantrel::ui {

AlertController::AlertController(std::string title, std::string message, AlertControllerStyle style)
    : title_(std::move(title)), message_(std::move(message)), style_(style) {}

void AlertController::loadView() {
  setView(factory().makeAlertView(*this));
}

bool AlertController::chooseAction(std::size_t index) {
  if (index >= actions_.size() || chosen_) return false;
  chosen_ = true;
  std::function<void()> handler = actions_[index].handler;
  // The alert is kept alive for this call even once its presenter lets go of it.
  std::shared_ptr<ViewController> self = shared_from_this();
  dismiss(true);
  if (handler) handler();
  return true;
}

bool AlertController::chooseAction(const std::string& title) {
  for (std::size_t i = 0; i < actions_.size(); ++i)
    if (actions_[i].title == title) return chooseAction(i);
  return false;
}

}  // namespace vantrel::ui
