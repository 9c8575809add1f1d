#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/image.h"
#include "platform/ui/view.h"

namespace vantrel::ui {

enum class ControlState { Normal, Highlighted, Selected, Disabled };
enum class ControlEvent { TouchUpInside, ValueChanged };

// A view that the user operates. Main queue only.
class Control : public View {
 public:
  using Handler = std::function<void(Control& sender)>;
  // Adds a handler for the event; handlers run in the order added, after the description's
  // action (LayoutOwner).
  virtual void addTarget(ControlEvent event, Handler handler) = 0;
  // Runs the description's action and the handlers of `event`, as a user's touch would.
  virtual void sendActionsForControlEvent(ControlEvent event) = 0;
  virtual bool isEnabled() const = 0;
  virtual void setEnabled(bool enabled) = 0;
};

class Label : public View {
 public:
  virtual std::string text() const = 0;
  virtual void setText(const std::string& text) = 0;
  virtual std::optional<Color> textColor() const = 0;
  virtual void setTextColor(const Color& color) = 0;
};

enum class ButtonType { Custom, System };

// Titles, title colours, images and background images per control state. A state without a value
// of its own shows the normal state's.
class Button : public Control {
 public:
  virtual std::string title(ControlState state) const = 0;
  virtual void setTitle(const std::string& title, ControlState state) = 0;
  virtual std::optional<Color> titleColor(ControlState state) const = 0;
  virtual void setTitleColor(const Color& color, ControlState state) = 0;
  virtual Image image(ControlState state) const = 0;
  virtual void setImage(const Image& image, ControlState state) = 0;
  virtual Image backgroundImage(ControlState state) const = 0;
  virtual void setBackgroundImage(const Image& image, ControlState state) = 0;
  // The title shown now (the normal state's unless highlighted, ...).
  virtual std::string currentTitle() const = 0;
};

// An on/off switch. The user's toggle fires ValueChanged; setOn() does not.
class Switch : public Control {
 public:
  virtual bool isOn() const = 0;
  virtual void setOn(bool on, bool animated) = 0;
  // The category index attached to this switch ("customIndex"); 0 when never set.
  virtual std::int64_t index() const = 0;
  virtual void setIndex(std::int64_t index) = 0;
};

class ImageView : public View {
 public:
  virtual Image image() const = 0;
  // A named image is looked up among the images of the resources; an unknown name shows nothing.
  virtual void setImage(const Image& image) = 0;
};

}  // namespace vantrel::ui
