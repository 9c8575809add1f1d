/*
 * Supplies the View and Control methods that concrete adapters inherit, as templates over the
 * interface they present. ViewImpl answers from the widget, its dynamic properties and the state
 * kept in ViewBase. Changes of frame and alpha take effect at once, or become steps on the
 * animator when made inside an animation block with a duration. ControlImpl adds event delivery:
 * for the primary event the description's action and segue go first, then the handlers added in
 * code. Since such a call may destroy the control, delivery checks the lifetime token between
 * calls.
 */
#pragma once

#include <QGraphicsOpacityEffect>
#include <QVariant>
#include <algorithm>
#include <map>
#include <vector>

#include "platform/host/qt/qt_ui.h"
#include "platform/host/qt/view_base.h"
#include "platform/ui/controls.h"
#include "platform/ui/view_controller.h"

namespace vantrel::qt {

// Collects the adapted views directly under `widget` (looking through unadapted widgets such as
// a scroll area's viewport), back to front.
std::vector<ui::View*> adaptedChildren(const QWidget* widget);
ui::View* findView(ui::View& root, const std::function<bool(ui::View&)>& match);

// The View part of every adapter, over the interface `I` (ui::View or one of its kinds).
template <class I>
class ViewImpl : public I, public ViewBase {
 public:
  ViewImpl(QtUi& ui, QWidget* widget) : ViewBase(ui, widget) {}

  ui::View& asView() override { return *this; }

  std::string objectName() const override {
    return widget() ? widget()->objectName().toStdString() : std::string();
  }
  long tag() const override { return widget() ? widget()->property("tag").toLongLong() : 0; }
  void setTag(long tag) override {
    if (widget()) widget()->setProperty("tag", QVariant::fromValue<qlonglong>(tag));
  }
  Value property(std::string_view name) const override {
    // The copy into a std::string supplies the terminating zero that Qt needs and a string_view
    // does not promise.
    return valueOfProperty(widget(), std::string(name).c_str());
  }

  ui::Rect frame() const override {
    const QRect g = logicalGeometry();
    return {double(g.x()), double(g.y()), double(g.width()), double(g.height())};
  }
  void setFrame(const ui::Rect& frame) override {
    QWidget* w = widget();
    if (!w) return;
    const QRect to(int(std::lround(frame.x)), int(std::lround(frame.y)),
                   int(std::lround(frame.width)), int(std::lround(frame.height)));
    Animator& animator = ViewBase::ui().animator();
    if (!animator.inBlock() || animator.blockDuration() <= 0) {
      // A frame animation still running would overwrite the new geometry with its next step, so it
      // is cancelled first.
      animator.cancelKind(w, kFrameAnimation);
      w->setGeometry(to);
      autoresizeChildren(w);
      return;
    }
    // Starts from where the widget is now, which during an earlier animation may be a point on its
    // way.
    const QRect from = w->geometry();
    QPointer<QWidget> target(w);
    animator.add(
        w, animator.blockDuration(),
        [target, from, to](double p) {
          if (!target) return;
          // Rounds to whole pixels: from 10 to 20 at p = 0.25 gives 12.5, which becomes 13. At p =
          // 1 the result is exactly the target.
          auto mix = [p](int a, int b) { return int(std::lround(a + (b - a) * p)); };
          target->setGeometry(mix(from.x(), to.x()), mix(from.y(), to.y()),
                              mix(from.width(), to.width()), mix(from.height(), to.height()));
          autoresizeChildren(target);
        },
        {}, kFrameAnimation);
  }
  unsigned autoresizingMask() const override { return autoresizingMaskOf(widget()); }
  void setAutoresizingMask(unsigned mask) override {
    if (widget()) widget()->setProperty(kAutoresizingProperty, QVariant::fromValue(mask));
  }
  bool isHidden() const override { return explicitlyHidden(); }
  void setHidden(bool hidden) override { setExplicitlyHidden(hidden); }
  double alpha() const override { return alpha_; }
  void setAlpha(double alpha) override {
    QWidget* w = widget();
    if (!w) return;
    alpha = std::clamp(alpha, 0.0, 1.0);
    Animator& animator = ViewBase::ui().animator();
    const double from = alpha_;
    // The target is stored at once, so alpha() reports the final value during the animation,
    // whereas frame() follows the widget's current geometry by default.
    alpha_ = alpha;
    if (!animator.inBlock() || animator.blockDuration() <= 0) {
      animator.cancelKind(w, kAlphaAnimation);
      applyOpacity(w, alpha);
      return;
    }
    QPointer<QWidget> target(w);
    animator.add(
        w, animator.blockDuration(),
        [target, from, alpha](double p) {
          if (target) applyOpacity(target, from + (alpha - from) * p);
        },
        {}, kAlphaAnimation);
  }
  std::optional<Color> backgroundColor() const override {
    // style() is not const because it hands out a reference for writing; here it is only read.
    return const_cast<ViewImpl*>(this)->style().background;
  }
  void setBackgroundColor(const Color& color) override {
    style().background = color;
    if (widget()) widget()->update();
  }

  ui::View* superview() const override {
    // Skips parents without an adapter, such as a scroll area's viewport, as adaptedChildren()
    // does on the way down.
    for (QWidget* p = widget() ? widget()->parentWidget() : nullptr; p; p = p->parentWidget())
      if (ui::View* view = viewOf(p)) return view;
    return nullptr;
  }
  std::vector<ui::View*> subviews() const override { return adaptedChildren(widget()); }
  ui::View& addSubview(std::unique_ptr<ui::View> view) override {
    auto* base = dynamic_cast<ViewBase*>(view.get());
    // A view that is not a Qt adapter, or has lost its widget, is destroyed with the unique_ptr,
    // and this view itself is returned.
    if (!base || !base->widget() || !contentWidget()) return *this;
    // From here the widget tree owns the adapter through its anchor, so the unique_ptr must let go
    // or it would be deleted twice.
    view.release();
    base->giveToTree(contentWidget());
    return base->asView();
  }
  void removeFromSuperview() override { ViewBase::ui().removeView(*this); }
  // The search includes this view. An untagged view has tag 0, so looking for 0 finds the first of
  // those.
  ui::View* viewWithTag(long tag) override {
    return findView(*this, [tag](ui::View& v) { return v.tag() == tag; });
  }
  ui::View* viewNamed(std::string_view name) override {
    return findView(*this, [name](ui::View& v) { return v.objectName() == name; });
  }
  bool isInWindow() const override { return ViewBase::ui().isInWindow(widget()); }
  ui::Layer& layer() override { return layerImpl(); }
  void setOwner(std::shared_ptr<ui::LayoutOwner> owner) override { setViewOwner(std::move(owner)); }
  ui::LayoutOwner* owner() const override { return viewOwner(); }
  std::weak_ptr<const void> lifetime() const override { return token(); }

 protected:
  static constexpr int kFrameAnimation = 1;
  static constexpr int kAlphaAnimation = 2;
  static void applyOpacity(QWidget* w, double alpha) {
    // Full opacity removes the effect, which Qt then deletes, so that an opaque widget is not
    // drawn through an offscreen image. Below that, the effect already installed is reused.
    if (alpha >= 1.0) {
      w->setGraphicsEffect(nullptr);
      return;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
    if (!effect) {
      effect = new QGraphicsOpacityEffect(w);
      w->setGraphicsEffect(effect);
    }
    effect->setOpacity(alpha);
  }

 private:
  double alpha_ = 1.0;
};

// The Control part: the description's action (sent to the owner of the description), handlers
// added in code, and the enabled state.
template <class I>
class ControlImpl : public ViewImpl<I> {
 public:
  ControlImpl(QtUi& ui, QWidget* widget, ui::ControlEvent primary)
      : ViewImpl<I>(ui, widget), primary_(primary) {}

  void addTarget(ui::ControlEvent event, ui::Control::Handler handler) override {
    // Empty handlers are dropped here, because calling an empty std::function throws.
    if (handler) handlers_[event].push_back(std::move(handler));
  }
  void sendActionsForControlEvent(ui::ControlEvent event) override {
    // The handlers may remove this control (or its page): act on copies and stop once it is
    // gone.
    const std::weak_ptr<const void> alive = this->token();
    const std::vector<ui::Control::Handler> handlers = handlers_[event];
    if (event == primary_) {
      const QWidget* w = this->widget();
      // Both names are copied before anything is sent, since the action may destroy the widget
      // they are read from.
      const std::string action = w ? w->property("action").toString().toStdString() : "";
      const std::string segue = w ? w->property("segue").toString().toStdString() : "";
      if (!action.empty())
        if (ui::LayoutOwner* owner = this->descriptionOwner.get()) owner->sendAction(action, *this);
      if (alive.expired()) return;
      // A segue runs only if the description's owner is a view controller; for other owners the
      // name is ignored.
      if (!segue.empty())
        if (auto* page = dynamic_cast<ui::ViewController*>(this->descriptionOwner.get()))
          page->performSegue(segue, Value());
    }
    for (const auto& handler : handlers) {
      if (alive.expired()) return;
      handler(*this);
    }
  }
  // A control whose widget is gone counts as enabled.
  bool isEnabled() const override { return !this->widget() || this->widget()->isEnabled(); }
  void setEnabled(bool enabled) override {
    if (this->widget()) this->widget()->setEnabled(enabled);
  }

 private:
  ui::ControlEvent primary_;
  std::map<ui::ControlEvent, std::vector<ui::Control::Handler>> handlers_;
};

}  // namespace vantrel::qt
