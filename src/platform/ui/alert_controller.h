#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/view_controller.h"

namespace vantrel::ui {

enum class AlertActionStyle { Default, Cancel, Destructive };
enum class AlertControllerStyle { Alert, ActionSheet };

struct AlertAction {
  std::string title;
  AlertActionStyle style = AlertActionStyle::Default;
  // May be empty (the action only closes the alert).
  std::function<void()> handler;
};

// An alert with a title, a message and actions, presented from a page. Choosing an action
// dismisses the alert, then runs the action's handler. Main queue only.
class AlertController : public ViewController {
 public:
  AlertController(std::string title, std::string message,
                  AlertControllerStyle style = AlertControllerStyle::Alert);

  const std::string& title() const { return title_; }
  const std::string& message() const { return message_; }
  AlertControllerStyle preferredStyle() const { return style_; }
  void addAction(AlertAction action) { actions_.push_back(std::move(action)); }
  const std::vector<AlertAction>& actions() const { return actions_; }

  // What a tap on the action's button does. False when out of range.
  bool chooseAction(std::size_t index);
  // The first action with that title; false when there is none.
  bool chooseAction(const std::string& title);

 protected:
  void loadView() override;

 private:
  std::string title_;
  std::string message_;
  AlertControllerStyle style_;
  std::vector<AlertAction> actions_;
  bool chosen_ = false;
};

}  // namespace vantrel::ui
