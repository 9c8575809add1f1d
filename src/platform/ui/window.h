#pragma once

#include <memory>

#include "platform/ui/view_controller.h"

namespace vantrel::ui {

// The application's window (the phone's screen): shows its root page full-screen and presented
// pages over it. Owns the root page. Main queue only.
class Window {
 public:
  virtual ~Window() = default;
  virtual void setRootViewController(std::shared_ptr<ViewController> root) = 0;
  virtual ViewController* rootViewController() const = 0;
  // Shows the window; the root page's view loads and appears.
  virtual void makeKeyAndVisible() = 0;
  virtual bool isVisible() const = 0;
};

}  // namespace vantrel::ui
