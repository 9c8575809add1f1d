/*
 * Paints labels, images, buttons and switches with QPainter so that they look like a phone's
 * controls. The label, image and button paints lay down the view's background first and their
 * content over it. Rotation and corner radius come from the widget's anchor, and pixmaps from the
 * UI object reached through the widget's view. A button paint first settles the current control
 * state, then looks up title, colour and images for it, falling back to the Normal look.
 */
#include "platform/host/qt/widgets.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "platform/host/qt/qt_ui.h"

namespace vantrel::qt {

namespace {

// Draws the pixmap into `area` keeping its aspect ratio (or stretched), centred.
void drawFitted(QPainter& painter, const QPixmap& pixmap, const QRectF& area, bool stretch) {
  // An empty pixmap is the ordinary "no image" case here, so callers may pass one without
  // checking.
  if (pixmap.isNull() || area.isEmpty()) return;
  if (stretch) {
    painter.drawPixmap(area, pixmap, QRectF(pixmap.rect()));
    return;
  }
  // Scales to the largest size that fits: a 100x50 pixmap in a 60x60 area becomes 60x30 and starts
  // 15 below the top. Small pixmaps are enlarged too.
  const QSizeF size =
      QSizeF(pixmap.deviceIndependentSize()).scaled(area.size(), Qt::KeepAspectRatio);
  const QRectF target(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2,
                      size.width(), size.height());
  painter.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
}

}  // namespace

void ImageWidget::setImage(const Image& image) {
  image_ = image;
  // Dropping the cached pixmap makes the next paint fetch one for the new image; without this the
  // old picture would stay.
  pixmap_.reset();
  update();
}

QString LabelWidget::shownText() const {
  const int width = contentsRect().width();
  const QString whole = text();
  // Elision is for a single plain line. Wrapped, rich or multi-line text is returned whole
  // whatever its width, and so stays with QLabel's own drawing.
  if (wordWrap() || textFormat() == Qt::RichText || whole.contains('\n') ||
      fontMetrics().horizontalAdvance(whole) <= width)
    return whole;
  return fontMetrics().elidedText(whole, Qt::ElideRight, width);
}

void LabelWidget::paintEvent(QPaintEvent* event) {
  const QString shown = shownText();
  // Equal texts mean nothing was cut, so the normal path paints background and label. The elided
  // text can't go through setText, which would change the label's real text, so it is drawn by
  // hand below.
  if (shown == text()) {
    Styled<QLabel>::paintEvent(event);
    return;
  }
  paintViewBackground(this);
  QPainter painter(this);
  painter.setPen(
      palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
  painter.drawText(contentsRect(), static_cast<int>(alignment()), shown);
}

void ImageWidget::paintEvent(QPaintEvent* /*event*/) {
  paintViewBackground(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setRenderHint(QPainter::Antialiasing);
  const ViewAnchor* anchor = anchorOf(this);
  // The rotation is in radians and QPainter wants degrees, so pi/2 becomes 90. Moving the origin
  // to the centre and back makes the image turn about its middle instead of its top left corner.
  if (anchor && anchor->style.rotation != 0) {
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(anchor->style.rotation * 180 / M_PI);
    painter.translate(-width() / 2.0, -height() / 2.0);
  }
  // Fetched once and kept until setImage. Without a view behind the widget an empty pixmap is
  // kept, and nothing is drawn.
  if (!pixmap_) {
    ViewBase* base = baseOf(this);
    pixmap_ = base ? base->ui().pixmap(image_) : QPixmap();
  }
  drawFitted(painter, *pixmap_, QRectF(rect()), hasScaledContents());
}

ButtonWidget::ButtonWidget(QWidget* parent) : QPushButton(parent) {
  setFlat(true);
  setCursor(Qt::PointingHandCursor);
  // The look depends on isDown(), so both ends of a press ask for a repaint. qOverload<> picks the
  // update() without arguments.
  connect(this, &QPushButton::pressed, this, qOverload<>(&QWidget::update));
  connect(this, &QPushButton::released, this, qOverload<>(&QWidget::update));
}

// The order is the precedence: a checked button that is held down is Highlighted, and a disabled
// one is Disabled whatever else holds.
ui::ControlState ButtonWidget::currentState() const {
  if (!isEnabled()) return ui::ControlState::Disabled;
  if (isDown()) return ui::ControlState::Highlighted;
  if (isChecked()) return ui::ControlState::Selected;
  return ui::ControlState::Normal;
}

// Looks up the state, then Normal, then the widget's own text. It uses find because look() would
// insert an empty entry. A title set to "" counts as set and ends the search.
std::string ButtonWidget::titleFor(ui::ControlState state) const {
  auto it = looks_.find(state);
  if (it != looks_.end() && it->second.title) return *it->second.title;
  it = looks_.find(ui::ControlState::Normal);
  if (it != looks_.end() && it->second.title) return *it->second.title;
  return text().toStdString();
}

// No value means neither the state nor Normal has a colour; paintEvent then picks the default for
// the button's type.
std::optional<Color> ButtonWidget::titleColorFor(ui::ControlState state) const {
  auto it = looks_.find(state);
  if (it != looks_.end() && it->second.titleColor) return it->second.titleColor;
  it = looks_.find(ui::ControlState::Normal);
  if (it != looks_.end() && it->second.titleColor) return it->second.titleColor;
  return std::nullopt;
}

Image ButtonWidget::imageFor(ui::ControlState state) const {
  auto it = looks_.find(state);
  if (it != looks_.end() && it->second.image) return *it->second.image;
  it = looks_.find(ui::ControlState::Normal);
  if (it != looks_.end() && it->second.image) return *it->second.image;
  return Image();
}

Image ButtonWidget::backgroundImageFor(ui::ControlState state) const {
  auto it = looks_.find(state);
  if (it != looks_.end() && it->second.backgroundImage) return *it->second.backgroundImage;
  it = looks_.find(ui::ControlState::Normal);
  if (it != looks_.end() && it->second.backgroundImage) return *it->second.backgroundImage;
  return Image();
}

// Measures the Normal title alone, so the hint doesn't change with the state. A title 20 wide
// gives 36, raised to 44; one 100 wide gives 116.
QSize ButtonWidget::sizeHint() const {
  const QSize text = fontMetrics().size(Qt::TextSingleLine,
                                        QString::fromStdString(titleFor(ui::ControlState::Normal)));
  return {std::max(44, text.width() + 16), std::max(30, text.height() + 8)};
}

void ButtonWidget::resizeEvent(QResizeEvent* event) {
  QPushButton::resizeEvent(event);
  // The mask follows the widget's size. ButtonWidget doesn't derive from Styled, so it has to
  // refresh the mask itself.
  if (ViewBase* base = baseOf(this)) base->applyMask();
}

void ButtonWidget::paintEvent(QPaintEvent* /*event*/) {
  paintViewBackground(this);
  ViewBase* base = baseOf(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const ViewAnchor* anchor = anchorOf(this);
  if (anchor && anchor->style.cornerRadius > 0 && anchor->style.masksToBounds) {
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), anchor->style.cornerRadius, anchor->style.cornerRadius);
    painter.setClipPath(clip);
  }
  const ui::ControlState state = currentState();
  if (base) {
    const QPixmap background = base->ui().pixmap(backgroundImageFor(state));
    drawFitted(painter, background, QRectF(rect()), true);
  }
  const QPixmap image = base ? base->ui().pixmap(imageFor(state)) : QPixmap();
  const QString title = QString::fromStdString(titleFor(state));
  QColor color = type == ui::ButtonType::System ? QColor(0, 122, 255) : QColor(Qt::white);
  if (auto c = titleColorFor(state)) color = toQColor(*c);
  // A held button in its default colour shows the press by a title at 40% opacity, unless its
  // background image already changes for the press.
  if (state == ui::ControlState::Highlighted && !titleColorFor(state) &&
      backgroundImageFor(state) == backgroundImageFor(ui::ControlState::Normal))
    color.setAlphaF(color.alphaF() * 0.4);
  // Caps each side at the button's size; drawFitted then restores the aspect. A 100x20 image in a
  // 60x40 button gets a 60x20 area and is drawn 60x12.
  const QSizeF imageSize =
      image.isNull() ? QSizeF() : QSizeF(image.deviceIndependentSize()).boundedTo(QSizeF(size()));
  const double textWidth = title.isEmpty() ? 0 : painter.fontMetrics().horizontalAdvance(title);
  const double gap = (!image.isNull() && !title.isEmpty()) ? 4 : 0;
  const double total = imageSize.width() + gap + textWidth;
  // Centres image, gap and title as one group: with a width of 200, a 20 wide image and a 56 wide
  // title, the total is 80, the image starts at 60 and the title at 84.
  double x = (width() - total) / 2;
  if (!image.isNull()) {
    QRectF area(x, (height() - imageSize.height()) / 2, imageSize.width(), imageSize.height());
    drawFitted(painter, image, area, false);
    x += imageSize.width() + gap;
  }
  if (!title.isEmpty()) {
    painter.setPen(color);
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, title);
  }
}

SwitchWidget::SwitchWidget(QWidget* parent) : QCheckBox(parent) {
  setCursor(Qt::PointingHandCursor);
  setText(QString());
}

void SwitchWidget::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF track = QRectF(0, 0, 51, 31).translated((width() - 51) / 2.0, (height() - 31) / 2.0);
  const bool on = isChecked();
  painter.setPen(on ? Qt::NoPen : QPen(QColor(229, 229, 234), 1.5));
  painter.setBrush(on ? QColor(76, 217, 100) : QColor(Qt::white));
  // The inset is half the 1.5 pen, which keeps the outline inside the track.
  painter.drawRoundedRect(track.adjusted(0.75, 0.75, -0.75, -0.75), 15.5, 15.5);
  const double knob = 27;
  // A 2 point margin surrounds the 27 point knob in the 31 high track. In a 51 wide widget it sits
  // at 2 when off and at 22 when on.
  const double x = on ? track.right() - knob - 2 : track.left() + 2;
  painter.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
  painter.setBrush(Qt::white);
  painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
  // A translucent white layer over the finished switch fades track and knob together.
  if (!isEnabled()) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 120));
    painter.drawRoundedRect(track, 15.5, 15.5);
  }
}

}  // namespace vantrel::qt
