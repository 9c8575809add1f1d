#pragma once

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <map>
#include <optional>
#include <string>

#include "platform/host/qt/view_base.h"
#include "platform/image.h"
#include "platform/ui/controls.h"

namespace vantrel::qt {

// Draws the view's background colour under the widget's own painting and keeps its mask.
template <class Base>
class Styled : public Base {
 public:
  using Base::Base;

 protected:
  void paintEvent(QPaintEvent* event) override {
    paintViewBackground(this);
    Base::paintEvent(event);
  }
  void resizeEvent(QResizeEvent* event) override {
    Base::resizeEvent(event);
    if (ViewBase* base = baseOf(this)) base->applyMask();
    autoresizeChildren(this);
  }
};

// A plain view ("QWidget" and "QFrame" in descriptions).
class PlainWidget : public Styled<QFrame> {
 public:
  explicit PlainWidget(QWidget* parent = nullptr) : Styled<QFrame>(parent) {}
};

// A label; a one-line text too wide for it ends in "…", as the phone's labels do.
class LabelWidget : public Styled<QLabel> {
 public:
  explicit LabelWidget(QWidget* parent = nullptr) : Styled<QLabel>(parent) {}
  // The text as drawn: the whole text, or its elided one-line form when it is too wide.
  QString shownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// An image view ("ImageView", a promoted QLabel): the image fitted into the view keeping its
// aspect (filling it when scaledContents is set), turned by the layer's rotation. The image is
// read when first painted: a view that is never drawn (a driven window without a shot) costs no
// decoding.
class ImageWidget : public Styled<QLabel> {
 public:
  explicit ImageWidget(QWidget* parent = nullptr) : Styled<QLabel>(parent) {}
  void setImage(const Image& image);
  const Image& image() const { return image_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Image image_;
  // Nothing until painted since the image was set.
  std::optional<QPixmap> pixmap_;
};

// A button with titles, title colours, images and background images per control state.
class ButtonWidget : public QPushButton {
 public:
  explicit ButtonWidget(QWidget* parent = nullptr);
  ui::ButtonType type = ui::ButtonType::Custom;

  struct StateLook {
    std::optional<std::string> title;
    std::optional<Color> titleColor;
    std::optional<Image> image;
    std::optional<Image> backgroundImage;
  };
  StateLook& look(ui::ControlState state) { return looks_[state]; }
  ui::ControlState currentState() const;
  std::string titleFor(ui::ControlState state) const;
  std::optional<Color> titleColorFor(ui::ControlState state) const;
  Image imageFor(ui::ControlState state) const;
  Image backgroundImageFor(ui::ControlState state) const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::map<ui::ControlState, StateLook> looks_;
};

// An on/off switch ("QCheckBox" in descriptions), drawn as a phone switch.
class SwitchWidget : public QCheckBox {
 public:
  explicit SwitchWidget(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {51, 31}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

}  // namespace vantrel::qt
