/*
 * Wraps Qt widgets in the view classes through which the rest of the program handles them.
 * makeAdapter() chooses the wrapper by the widget's type, copies style settings from its Qt
 * properties and settles who owns the result. The constructors take initial images and title
 * colour from such properties too, and connect clicks so that they come back as control events.
 * Getters and setters defined here test the widget pointer before they use it.
 */
#include "platform/host/qt/adapters.h"

#include <QColor>
#include <QSignalBlocker>
#include <QTextBrowser>

#include "platform/host/qt/table.h"
#include "platform/host/qt/web_view.h"

namespace vantrel::qt {

namespace {

// Used by the describe() methods. Line breaks and quotes are escaped so that neither can be taken
// for the end of the text: say "hi" becomes "say \"hi\"".
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\n')
      out += "\\n";
    else if (c == '"')
      out += "\\\"";
    else
      out += c;
  }
  return out + "\"";
}

}  // namespace

std::string QtLabel::text() const {
  return label_ ? label_->text().toStdString() : "";
}

void QtLabel::setText(const std::string& text) {
  if (label_) label_->setText(QString::fromStdString(text));
}

void QtLabel::setTextColor(const Color& color) {
  // Stored before the label is tested, so the colour is remembered even when there is no label to
  // paint.
  color_ = color;
  if (!label_) return;
  // Changing one role in a copy of the label's own palette leaves its other colours as they were.
  QPalette palette = label_->palette();
  palette.setColor(QPalette::WindowText, toQColor(color));
  label_->setPalette(palette);
}

std::string QtLabel::describe() const {
  return "Label " + quoted(text());
}

QtImageView::QtImageView(QtUi& ui, ImageWidget* widget) : ViewImpl(ui, widget), widget_(widget) {
  const QString name = widget->property("image").toString();
  if (!name.isEmpty()) setImage(Image::named(name.toStdString()));
}

void QtImageView::setImage(const Image& image) {
  if (widget_) widget_->setImage(image);
}

std::string QtImageView::describe() const {
  const Image shown = image();
  // A named image prints its name; an unnamed one prints "-" when it is null and "drawn"
  // otherwise.
  return "ImageView image=" +
         (shown.name.empty() ? std::string(shown.isNull() ? "-" : "drawn") : shown.name);
}

QtButton::QtButton(QtUi& ui, ButtonWidget* button)
    : ControlImpl(ui, button, ui::ControlEvent::TouchUpInside), button_(button) {
  const QString image = button->property("image").toString();
  if (!image.isEmpty()) setImage(Image::named(image.toStdString()), ui::ControlState::Normal);
  const QString background = button->property("backgroundImage").toString();
  if (!background.isEmpty())
    setBackgroundImage(Image::named(background.toStdString()), ui::ControlState::Normal);
  const QVariant titleColor = button->property("titleColor");
  // An unset property gives an invalid variant. Without this test a default QColor would be
  // applied as the title colour.
  if (titleColor.isValid())
    setTitleColor(fromQColor(titleColor.value<QColor>()), ui::ControlState::Normal);
  // The button is also the context object, so the connection ends with it. The lambda holds a bare
  // pointer to this adapter, which therefore has to live as long as the button can be clicked.
  QObject::connect(button, &QPushButton::clicked, button,
                   [this] { sendActionsForControlEvent(ui::ControlEvent::TouchUpInside); });
}

std::string QtButton::title(ui::ControlState state) const {
  return button_ ? button_->titleFor(state) : "";
}

void QtButton::setTitle(const std::string& title, ui::ControlState state) {
  if (!button_) return;
  // Only the look of the given state changes. The assignment itself schedules no painting, so
  // update() follows, as in the other setters of this class.
  button_->look(state).title = title;
  button_->update();
}

std::optional<Color> QtButton::titleColor(ui::ControlState state) const {
  return button_ ? button_->titleColorFor(state) : std::nullopt;
}

void QtButton::setTitleColor(const Color& color, ui::ControlState state) {
  if (!button_) return;
  button_->look(state).titleColor = color;
  button_->update();
}

Image QtButton::image(ui::ControlState state) const {
  return button_ ? button_->imageFor(state) : Image();
}

void QtButton::setImage(const Image& image, ui::ControlState state) {
  if (!button_) return;
  button_->look(state).image = image;
  button_->update();
}

Image QtButton::backgroundImage(ui::ControlState state) const {
  return button_ ? button_->backgroundImageFor(state) : Image();
}

void QtButton::setBackgroundImage(const Image& image, ui::ControlState state) {
  if (!button_) return;
  button_->look(state).backgroundImage = image;
  button_->update();
}

std::string QtButton::currentTitle() const {
  // Asks for the state the button is in now, so the result can change without a call to
  // setTitle().
  return button_ ? button_->titleFor(button_->currentState()) : "";
}

std::string QtButton::describe() const {
  // A disabled button titled OK with the image tick gives: Button "OK" image=tick disabled.
  std::string text = "Button " + quoted(currentTitle());
  const Image shown = button_ ? button_->imageFor(button_->currentState()) : Image();
  if (!shown.name.empty()) text += " image=" + shown.name;
  if (!isEnabled()) text += " disabled";
  return text;
}

QtSwitch::QtSwitch(QtUi& ui, SwitchWidget* widget)
    : ControlImpl(ui, widget, ui::ControlEvent::ValueChanged), switch_(widget) {
  // clicked() comes from the user only; setOn() stays silent.
  QObject::connect(widget, &QCheckBox::clicked, widget,
                   [this] { sendActionsForControlEvent(ui::ControlEvent::ValueChanged); });
}

void QtSwitch::setOn(bool on, bool /*animated*/) {
  if (!switch_) return;
  // setChecked() emits toggled() when the state changes; the blocker holds back the widget's
  // signals until this method returns.
  QSignalBlocker block(switch_);
  switch_->setChecked(on);
  switch_->update();
}

std::int64_t QtSwitch::index() const {
  // The index lives on the widget as a dynamic property, so one set there before the adapter was
  // made is found too. An unset property reads as 0.
  return switch_ ? switch_->property("customIndex").toLongLong() : 0;
}

void QtSwitch::setIndex(std::int64_t index) {
  if (switch_) switch_->setProperty("customIndex", QVariant::fromValue<qlonglong>(index));
}

std::string QtSwitch::describe() const {
  return std::string("Switch ") + (isOn() ? "on" : "off") + " index=" + std::to_string(index());
}

std::unique_ptr<ViewBase> makeAdapter(QtUi& ui, QWidget* widget) {
  std::unique_ptr<ViewBase> adapter;
  // The first cast that succeeds decides, so a class derived from another one tested here has to
  // come before it. A widget of no listed type gets a QtPlainView.
  if (auto* image = dynamic_cast<ImageWidget*>(widget))
    adapter = std::make_unique<QtImageView>(ui, image);
  else if (auto* label = dynamic_cast<QLabel*>(widget))
    adapter = std::make_unique<QtLabel>(ui, label);
  else if (auto* button = dynamic_cast<ButtonWidget*>(widget))
    adapter = std::make_unique<QtButton>(ui, button);
  else if (auto* toggle = dynamic_cast<SwitchWidget*>(widget))
    adapter = std::make_unique<QtSwitch>(ui, toggle);
  else if (auto* table = dynamic_cast<TableWidget*>(widget))
    adapter = std::make_unique<QtTableView>(ui, table);
  else if (auto* web = dynamic_cast<WebWidget*>(widget))
    adapter = std::make_unique<QtWebView>(ui, web);
  else
    adapter = std::make_unique<QtPlainView>(ui, widget);

  rememberLaidOutSize(widget);
  ViewStyle& style = adapter->style();
  const QVariant background = widget->property("backgroundColor");
  // Background and radius are copied only when their property is set, which keeps the style's own
  // defaults; masksToBounds becomes false when its property is missing.
  if (background.isValid()) style.background = fromQColor(background.value<QColor>());
  const QVariant radius = widget->property("cornerRadius");
  if (radius.isValid()) style.cornerRadius = radius.toDouble();
  style.masksToBounds = widget->property("masksToBounds").toBool();
  adapter->applyMask();

  if (widget->parentWidget()) {
    adapter->belongToTree();
    // For a widget with a parent the adapter is no longer the caller's to delete, so release()
    // gives it up without destroying it. Null is the normal result here, not a failure; only a
    // widget without a parent hands its adapter to the caller.
    adapter.release();
    return nullptr;
  }
  return adapter;
}

}  // namespace vantrel::qt
