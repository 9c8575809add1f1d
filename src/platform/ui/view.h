#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/color.h"
#include "platform/ui/geometry.h"
#include "platform/ui/weak.h"
#include "platform/value.h"

namespace vantrel::ui {

class LayoutOwner;

// A basic layer animation ("transform.rotation.z" is the one the host draws: the view's content
// turns about its centre). Runs on the platform clock; `completion` runs on the main queue with
// true when the animation has run `repeatCount` times, or false when it is removed or replaced.
struct BasicAnimation {
  std::string keyPath;
  double toValue = 0;
  double duration = 0.25;
  bool cumulative = false;
  double repeatCount = 1;
  std::function<void(bool finished)> completion;
};

// The drawing layer of a view: rounded corners, clipping and keyed animations.
class Layer {
 public:
  virtual ~Layer() = default;
  virtual double cornerRadius() const = 0;
  virtual void setCornerRadius(double radius) = 0;
  virtual bool masksToBounds() const = 0;
  virtual void setMasksToBounds(bool masks) = 0;
  // Adds the animation under `key`, replacing (and completing with false) one of the same key.
  virtual void addAnimation(BasicAnimation animation, const std::string& key) = 0;
  // Removes the animation under `key` (its completion runs with false); nothing when absent.
  virtual void removeAnimation(const std::string& key) = 0;
  virtual std::vector<std::string> animationKeys() const = 0;
};

// How a view follows a change of its superview's size, as the phone's autoresizing mask: the
// flexible parts of each axis share the change equally; with none, the view keeps its frame.
enum AutoresizingMask : unsigned {
  kFlexibleLeftMargin = 1u << 0,
  kFlexibleWidth = 1u << 1,
  kFlexibleRightMargin = 1u << 2,
  kFlexibleTopMargin = 1u << 3,
  kFlexibleHeight = 1u << 4,
  kFlexibleBottomMargin = 1u << 5,
};

// A view of the host's view tree. Main queue only.
//
// Ownership: a view made by the UI factory or loaded from a description is owned by the
// std::unique_ptr it comes in until it is added to a superview; from then on the superview owns
// it and the application holds plain references or Weak handles. Removing a view from its
// superview destroys it (and its subviews) at the end of the current main-queue task; Weak
// handles to any of them expire at once.
class View {
 public:
  virtual ~View() = default;

  // The object name from the description (empty for views made in code).
  virtual std::string objectName() const = 0;
  virtual long tag() const = 0;
  virtual void setTag(long tag) = 0;
  // A dynamic property of the description (strings, numbers, booleans, string lists as arrays),
  // null when the view has none of that name.
  virtual Value property(std::string_view name) const = 0;

  // The frame in the superview's coordinates, in points.
  virtual Rect frame() const = 0;
  virtual void setFrame(const Rect& frame) = 0;
  Rect bounds() const {
    const Rect f = frame();
    return {0, 0, f.width, f.height};
  }
  // In descriptions, the string property `autoresizingMask` names the flexible parts
  // ("width height", "leftMargin topMargin", ...).
  virtual unsigned autoresizingMask() const = 0;
  virtual void setAutoresizingMask(unsigned mask) = 0;
  virtual bool isHidden() const = 0;
  virtual void setHidden(bool hidden) = 0;
  virtual double alpha() const = 0;
  virtual void setAlpha(double alpha) = 0;
  // Nothing when the view draws no background of its own.
  virtual std::optional<Color> backgroundColor() const = 0;
  virtual void setBackgroundColor(const Color& color) = 0;

  virtual View* superview() const = 0;
  // The direct subviews, back to front.
  virtual std::vector<View*> subviews() const = 0;
  // Adds `view` as the topmost subview and takes ownership; returns it. Null adds nothing and
  // returns this view.
  virtual View& addSubview(std::unique_ptr<View> view) = 0;
  // See the ownership note above.
  virtual void removeFromSuperview() = 0;
  // This view or the first descendant (depth first) with the tag / object name; null when none.
  virtual View* viewWithTag(long tag) = 0;
  virtual View* viewNamed(std::string_view objectName) = 0;
  template <class T>
  T* viewWithTagAs(long tag) {
    return dynamic_cast<T*>(viewWithTag(tag));
  }
  template <class T>
  T* find(std::string_view objectName) {
    return dynamic_cast<T*>(viewNamed(objectName));
  }
  // Whether the view is on screen: it and its ancestors are shown, up to the application window.
  virtual bool isInWindow() const = 0;

  virtual Layer& layer() = 0;

  // The core object of an overlay loaded from a description, kept alive as long as the view.
  virtual void setOwner(std::shared_ptr<LayoutOwner> owner) = 0;
  virtual LayoutOwner* owner() const = 0;

  // Expires when the view is removed or destroyed (see Weak).
  virtual std::weak_ptr<const void> lifetime() const = 0;
};

}  // namespace vantrel::ui
