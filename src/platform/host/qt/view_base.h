#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/color.h"
#include "platform/host/qt/animator.h"
#include "platform/ui/layout_owner.h"
#include "platform/ui/view.h"

namespace vantrel::qt {

class QtUi;
class ViewBase;

// What the host draws for a view besides the widget's own painting.
struct ViewStyle {
  std::optional<Color> background;
  double cornerRadius = 0;
  bool masksToBounds = false;
  // Radians, about the centre (the layer's rotation animation).
  double rotation = 0;
};

// A child object of every widget that has an adapter. Once the widget is in a view tree the
// anchor owns the adapter, so that the adapter goes with the widget.
class ViewAnchor : public QObject {
 public:
  ViewAnchor(QWidget* widget, ViewBase* adapter);
  ~ViewAnchor() override;
  ViewBase* adapter;
  bool ownsAdapter = false;
  ViewStyle style;
};

ViewAnchor* anchorOf(const QWidget* widget);
ViewBase* baseOf(const QWidget* widget);
ui::View* viewOf(const QWidget* widget);

// The layer of one view: rounded corners, clipping and keyed animations on the animator.
class LayerImpl : public ui::Layer {
 public:
  explicit LayerImpl(ViewBase& view) : view_(view) {}
  ~LayerImpl() override;
  double cornerRadius() const override;
  void setCornerRadius(double radius) override;
  bool masksToBounds() const override;
  void setMasksToBounds(bool masks) override;
  void addAnimation(ui::BasicAnimation animation, const std::string& key) override;
  void removeAnimation(const std::string& key) override;
  std::vector<std::string> animationKeys() const override;

 private:
  struct Running {
    Animator::Id id;
    std::function<void(bool)> completion;
  };
  ViewBase& view_;
  std::map<std::string, Running> running_;
};

// The Qt side of every adapter: its widget, ownership state, style and lifetime token.
class ViewBase {
 public:
  ViewBase(QtUi& ui, QWidget* widget);
  virtual ~ViewBase();
  ViewBase(const ViewBase&) = delete;
  ViewBase& operator=(const ViewBase&) = delete;

  virtual ui::View& asView() = 0;
  // The widget that subviews are added to.
  virtual QWidget* contentWidget() { return widget(); }
  // The frame the application sees (a bar may draw outside it).
  virtual QRect logicalGeometry() const { return widget_ ? widget_->geometry() : QRect(); }
  // A short description for the headless dump: kind and state, without the object name or tag.
  virtual std::string describe() const;

  QWidget* widget() const { return widget_.data(); }
  QtUi& ui() const { return ui_; }
  ViewStyle& style();
  LayerImpl& layerImpl() { return layer_; }

  // Hands the widget to the view tree: the tree owns it (and this adapter) from now on.
  void giveToTree(QWidget* parent);
  // The same for a widget already in its place (a child of a loaded description).
  void belongToTree();
  // Shows the widget inside `parent` while its owner keeps it (pages' roots in containers).
  void showIn(QWidget* parent);
  // Takes the widget out of a container it was shown in, keeping it.
  void takeBack();
  bool explicitlyHidden() const { return hidden_; }
  void setExplicitlyHidden(bool hidden);

  void expire() { alive_.reset(); }
  std::weak_ptr<const void> token() const { return alive_; }
  void setViewOwner(std::shared_ptr<ui::LayoutOwner> owner) { owner_ = std::move(owner); }
  ui::LayoutOwner* viewOwner() const { return owner_.get(); }
  // The owner whose description created this view (receives its actions).
  ui::Weak<ui::LayoutOwner> descriptionOwner;

  void applyMask();

 private:
  QtUi& ui_;
  QPointer<QWidget> widget_;
  bool ownsWidget_ = true;
  bool hidden_ = false;
  std::shared_ptr<const char> alive_ = std::make_shared<const char>(0);
  std::shared_ptr<ui::LayoutOwner> owner_;
  LayerImpl layer_{*this};
};

Value valueOfProperty(const QWidget* widget, const char* name);
QColor toQColor(const Color& color);
Color fromQColor(const QColor& color);

// The dynamic property holding a view's autoresizing mask: a number once set in code, the names
// of the flexible parts in a description ("width height").
inline constexpr const char* kAutoresizingProperty = "autoresizingMask";
unsigned autoresizingMaskOf(const QWidget* widget);
// Moves and resizes the children of `widget` by their masks for the change of its size since
// the last call (or since rememberLaidOutSize()), then remembers the size it has now. Runs on
// every resize the widget gets (a hidden widget's resize event comes only when it is shown,
// after the frame has long changed).
void autoresizeChildren(QWidget* widget);
void rememberLaidOutSize(QWidget* widget);

// Paints the view's background colour (rounded by its corner radius) on `widget`.
void paintViewBackground(QWidget* widget);

}  // namespace vantrel::qt
