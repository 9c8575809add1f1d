/*
 * Ties a QWidget to its adapter and holds the behaviour that adapters share: ownership,
 * visibility, layer animations, property conversion, autoresizing and background painting. A
 * ViewAnchor, made a child of the widget and stored in one of its properties, leads from the
 * widget back to the adapter and carries the style. The adapter owns the widget at first;
 * giveToTree() and belongToTree() reverse that, after which the anchor deletes the adapter when
 * the widget goes. Style changes are written to the anchor and become visible at the next paint or
 * mask update.
 */
#include "platform/host/qt/view_base.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <QVariant>
#include <cmath>

#include "platform/host/qt/qt_ui.h"
#include "platform/host/qt/view_impl.h"

namespace vantrel::qt {

namespace {
constexpr const char* kAnchorProperty = "_vantrelAnchor";
}

ViewAnchor::ViewAnchor(QWidget* widget, ViewBase* view) : QObject(widget), adapter(view) {
  widget->setProperty(kAnchorProperty, QVariant::fromValue(static_cast<QObject*>(this)));
}

// Qt deletes the anchor along with its parent widget. The adapter goes too if the tree owns it;
// otherwise it lives on for its owner, with a null widget.
ViewAnchor::~ViewAnchor() {
  if (ownsAdapter) delete adapter;
}

ViewAnchor* anchorOf(const QWidget* widget) {
  if (!widget) return nullptr;
  // A widget without the property gives an invalid variant, which reads as a null pointer, so
  // unadapted widgets come out as null.
  return static_cast<ViewAnchor*>(widget->property(kAnchorProperty).value<QObject*>());
}

ViewBase* baseOf(const QWidget* widget) {
  ViewAnchor* anchor = anchorOf(widget);
  return anchor ? anchor->adapter : nullptr;
}

ui::View* viewOf(const QWidget* widget) {
  ViewBase* base = baseOf(widget);
  return base ? &base->asView() : nullptr;
}

// `widget` must not be null. One without a parent keeps hidden_ false, because the && stops at the
// missing parent, so giveToTree() shows it later even though it is hidden here.
ViewBase::ViewBase(QtUi& ui, QWidget* widget) : ui_(ui), widget_(widget) {
  new ViewAnchor(widget, this);
  // A child of a loaded description keeps the visibility it was described with.
  hidden_ = widget->parentWidget() && widget->isHidden();
  if (!widget->parentWidget()) widget->hide();
}

// The token goes first, so that posted work holding it sees the adapter as gone. Clearing the
// anchor's pointer makes lookups return null and keeps the anchor from deleting the adapter a
// second time. The widget is destroyed only while this side still owns it.
ViewBase::~ViewBase() {
  alive_.reset();
  if (ViewAnchor* anchor = anchorOf(widget_)) anchor->adapter = nullptr;
  if (ownsWidget_ && widget_) ui_.destroyLater(widget_);
}

// The style lives in the anchor and goes with the widget. Without one, callers get a single static
// style common to all detached adapters, so they need no null check, but what they set there
// belongs to no view.
ViewStyle& ViewBase::style() {
  static ViewStyle detached;
  ViewAnchor* anchor = anchorOf(widget_);
  return anchor ? anchor->style : detached;
}

void ViewBase::giveToTree(QWidget* parent) {
  if (!widget_) return;
  ownsWidget_ = false;
  if (ViewAnchor* anchor = anchorOf(widget_)) anchor->ownsAdapter = true;
  // Qt hides a widget when its parent changes, so setVisible() has to come after setParent().
  // raise() then puts it in front of its siblings, which also makes it last in subviews().
  widget_->setParent(parent);
  widget_->setVisible(!hidden_);
  widget_->raise();
}

void ViewBase::belongToTree() {
  ownsWidget_ = false;
  if (ViewAnchor* anchor = anchorOf(widget_)) anchor->ownsAdapter = true;
}

// Ownership stays with the adapter, which is what lets takeBack() work later. The parent is set
// only if it differs, since setting it would hide the widget for a moment.
void ViewBase::showIn(QWidget* parent) {
  if (!widget_ || !parent) return;
  if (widget_->parentWidget() != parent) widget_->setParent(parent);
  widget_->setVisible(!hidden_);
  widget_->raise();
}

// Does nothing once the tree owns the widget. hidden_ is left alone, so the next showIn() restores
// the visibility that was asked for.
void ViewBase::takeBack() {
  if (!widget_ || !ownsWidget_) return;
  widget_->hide();
  widget_->setParent(nullptr);
}

void ViewBase::setExplicitlyHidden(bool hidden) {
  hidden_ = hidden;
  // A widget outside any tree must not become a window of its own.
  if (widget_ && widget_->parentWidget()) widget_->setVisible(!hidden);
}

std::string ViewBase::describe() const {
  return "View";
}

// The mask is cut from the widget's present size, so it must be applied again after a resize.
// Clipping needs both masksToBounds and a positive radius; otherwise an earlier mask is removed.
void ViewBase::applyMask() {
  if (!widget_) return;
  const ViewStyle& s = style();
  if (!s.masksToBounds || s.cornerRadius <= 0) {
    widget_->clearMask();
    return;
  }
  QPainterPath path;
  path.addRoundedRect(QRectF(widget_->rect()), s.cornerRadius, s.cornerRadius);
  widget_->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

// The animator's callbacks point to this layer and its view, so they are cancelled before either
// goes. The layer is the last member of ViewBase and is destroyed first, while ui_ can still be
// used.
LayerImpl::~LayerImpl() {
  for (auto& [key, running] : running_) view_.ui().animator().cancel(running.id);
}

double LayerImpl::cornerRadius() const {
  return view_.style().cornerRadius;
}

void LayerImpl::setCornerRadius(double radius) {
  view_.style().cornerRadius = std::max(0.0, radius);
  view_.applyMask();
  if (view_.widget()) view_.widget()->update();
}

bool LayerImpl::masksToBounds() const {
  return view_.style().masksToBounds;
}

void LayerImpl::setMasksToBounds(bool masks) {
  view_.style().masksToBounds = masks;
  view_.applyMask();
  if (view_.widget()) view_.widget()->update();
}

void LayerImpl::addAnimation(ui::BasicAnimation animation, const std::string& key) {
  // A running animation under the same key ends first, and its completion gets false before the
  // new one starts.
  removeAnimation(key);
  QWidget* widget = view_.widget();
  if (!widget) return;
  // A prefix test: "transform.rotation.z" matches as well. Other key paths draw nothing but still
  // take their time and complete.
  const bool rotates = animation.keyPath.rfind("transform.rotation", 0) == 0;
  // The lower bounds keep the division by duration in the step valid, and a repeat count of 0
  // plays once.
  const double duration = std::max(animation.duration, 1e-6);
  const double repeats = std::max(animation.repeatCount, 1.0);
  const double total = duration * repeats;
  QPointer<QWidget> target(widget);
  ViewBase* view = &view_;
  // Turns overall progress into an angle. With duration 2, three repeats and toValue 1, progress
  // 0.5 means 3 seconds or 1.5 cycles: 1.5 radians if cumulative, otherwise 0.5, as each cycle
  // starts again from zero.
  auto step = [target, view, rotates, duration, total, animation](double progress) {
    if (!target || !rotates) return;
    const double elapsed = progress * total;
    const double cycles = elapsed / duration;
    const double angle = animation.cumulative ? animation.toValue * cycles
                                              : animation.toValue * (cycles - std::floor(cycles));
    view->style().rotation = std::fmod(angle, 2 * M_PI);
    target->update();
  };
  auto done = [this, key] {
    auto it = running_.find(key);
    if (it == running_.end()) return;
    // The completion is moved out and the entry erased before the call, because the completion may
    // add or remove an animation under this very key.
    auto completion = std::move(it->second.completion);
    running_.erase(it);
    view_.style().rotation = 0;
    if (view_.widget()) view_.widget()->update();
    if (completion) completion(true);
  };
  const Animator::Id id = view_.ui().animator().add(widget, total, step, done);
  running_[key] = {id, std::move(animation.completion)};
}

void LayerImpl::removeAnimation(const std::string& key) {
  auto it = running_.find(key);
  if (it == running_.end()) return;
  view_.ui().animator().cancel(it->second.id);
  auto completion = std::move(it->second.completion);
  running_.erase(it);
  view_.style().rotation = 0;
  if (view_.widget()) view_.widget()->update();
  if (completion) completion(false);
}

std::vector<std::string> LayerImpl::animationKeys() const {
  std::vector<std::string> keys;
  for (const auto& entry : running_) keys.push_back(entry.first);
  return keys;
}

// A missing property or one of a type that has no text form gives an empty Value. Colours become
// text with alpha first, so opaque red is "#ffff0000".
Value valueOfProperty(const QWidget* widget, const char* name) {
  if (!widget) return Value();
  const QVariant v = widget->property(name);
  if (!v.isValid()) return Value();
  switch (v.typeId()) {
    case QMetaType::Bool:
      return Value(v.toBool());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
      return Value(std::int64_t{v.toLongLong()});
    case QMetaType::Double:
    case QMetaType::Float:
      return Value(v.toDouble());
    case QMetaType::QStringList: {
      Array items;
      for (const QString& s : v.toStringList()) items.push_back(Value(s.toStdString()));
      return Value(std::move(items));
    }
    case QMetaType::QColor:
      return Value(v.value<QColor>().name(QColor::HexArgb).toStdString());
    default:
      if (v.canConvert<QString>()) return Value(v.toString().toStdString());
      return Value();
  }
}

QColor toQColor(const Color& c) {
  return QColor::fromRgbF(c.red, c.green, c.blue, c.alpha);
}

Color fromQColor(const QColor& c) {
  return {c.redF(), c.greenF(), c.blueF(), c.alphaF()};
}

// Takes either the number that setAutoresizingMask() stores or the words of a description. Words
// are matched exactly, unknown ones are ignored, and no property means a mask of 0.
unsigned autoresizingMaskOf(const QWidget* widget) {
  if (!widget) return 0;
  const QVariant value = widget->property(kAutoresizingProperty);
  if (!value.isValid()) return 0;
  if (value.typeId() != QMetaType::QString) return value.toUInt();
  static const std::pair<const char*, unsigned> kParts[] = {
      {"leftMargin", ui::kFlexibleLeftMargin},   {"width", ui::kFlexibleWidth},
      {"rightMargin", ui::kFlexibleRightMargin}, {"topMargin", ui::kFlexibleTopMargin},
      {"height", ui::kFlexibleHeight},           {"bottomMargin", ui::kFlexibleBottomMargin}};
  unsigned mask = 0;
  for (const QString& word : value.toString().split(' ', Qt::SkipEmptyParts))
    for (const auto& [name, flag] : kParts)
      if (word == name) mask |= flag;
  return mask;
}

namespace {
constexpr const char* kLaidOutSizeProperty = "vantrelLaidOutSize";
}  // namespace

void rememberLaidOutSize(QWidget* widget) {
  if (widget) widget->setProperty(kLaidOutSizeProperty, widget->size());
}

void autoresizeChildren(QWidget* widget) {
  if (!widget) return;
  const QSize before = widget->property(kLaidOutSizeProperty).toSize();
  rememberLaidOutSize(widget);
  // The first call has no earlier size to compare with, so it only records the present one.
  if (!before.isValid()) return;
  const int dw = widget->width() - before.width();
  const int dh = widget->height() - before.height();
  if (dw == 0 && dh == 0) return;
  // Shares `delta` among the flexible parts (before, size, after) of one axis.
  auto share = [](int delta, bool before, bool size, bool after, int& position, int& length) {
    const int parts = int(before) + int(size) + int(after);
    if (parts == 0) return;
    // Integer division leaves a remainder. A delta of 10 over three parts gives 3 to the leading
    // margin, 4 to the size and 3 to the trailing margin; without a flexible size, the trailing
    // margin takes the rest.
    const int each = delta / parts;
    if (before) position += each;
    if (size) length += delta - each * (int(before) + int(after));
  };
  for (QObject* object : widget->children()) {
    auto* child = qobject_cast<QWidget*>(object);
    const unsigned mask = autoresizingMaskOf(child);
    // Child objects that are not widgets, such as the anchor, come through the cast as null and so
    // have mask 0.
    if (!mask) continue;
    QRect g = child->geometry();
    int x = g.x(), y = g.y(), w = g.width(), h = g.height();
    share(dw, mask & ui::kFlexibleLeftMargin, mask & ui::kFlexibleWidth,
          mask & ui::kFlexibleRightMargin, x, w);
    share(dh, mask & ui::kFlexibleTopMargin, mask & ui::kFlexibleHeight,
          mask & ui::kFlexibleBottomMargin, y, h);
    child->setGeometry(x, y, std::max(0, w), std::max(0, h));
    // If the child's resize event has already done this, the remembered size matches and the call
    // returns at once.
    autoresizeChildren(child);
  }
}

// Opens its own QPainter, so it has to be called from the widget's paintEvent(), before other
// content is drawn over it.
void paintViewBackground(QWidget* widget) {
  ViewAnchor* anchor = anchorOf(widget);
  if (!anchor || !anchor->style.background) return;
  QPainter painter(widget);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(toQColor(*anchor->style.background));
  const double r = anchor->style.cornerRadius;
  if (r > 0)
    painter.drawRoundedRect(QRectF(widget->rect()), r, r);
  else
    painter.drawRect(widget->rect());
}

// Descends only through widgets without an adapter: an adapted child is listed, but its own
// children are left to its subviews().
std::vector<ui::View*> adaptedChildren(const QWidget* widget) {
  std::vector<ui::View*> views;
  if (!widget) return views;
  for (QObject* child : widget->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    if (!w) continue;
    if (ui::View* view = viewOf(w)) {
      views.push_back(view);
    } else {
      std::vector<ui::View*> inner = adaptedChildren(w);
      views.insert(views.end(), inner.begin(), inner.end());
    }
  }
  return views;
}

// Depth first, testing the root before its children, so the first match in that order wins and the
// root itself can be the result.
ui::View* findView(ui::View& root, const std::function<bool(ui::View&)>& match) {
  if (match(root)) return &root;
  for (ui::View* child : root.subviews())
    if (ui::View* found = findView(*child, match)) return found;
  return nullptr;
}

}  // namespace vantrel::qt
