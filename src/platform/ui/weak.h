#pragma once

#include <memory>

namespace vantrel::ui {

// A non-owning handle that knows when its object is gone: views (owned by the host's view tree)
// and layout owners expose `lifetime()`, a token that expires when the object is destroyed or,
// for a view, as soon as it is removed from its superview. Completions that may outlive their
// page hold one of these and do nothing once it reads null. Main queue only.
template <class T>
class Weak {
 public:
  Weak() = default;
  Weak(T* object) : object_(object) {
    if (object) alive_ = object->lifetime();
  }
  Weak(T& object) : Weak(&object) {}

  // The object, or null when it is gone (or was never set).
  T* get() const { return alive_.expired() ? nullptr : object_; }
  T* operator->() const { return get(); }
  explicit operator bool() const { return get() != nullptr; }

 private:
  T* object_ = nullptr;
  std::weak_ptr<const void> alive_;
};

}  // namespace vantrel::ui
