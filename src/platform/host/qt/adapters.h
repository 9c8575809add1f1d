#pragma once

#include <memory>

#include "platform/host/qt/view_impl.h"
#include "platform/host/qt/widgets.h"

namespace vantrel::qt {

class QtPlainView : public ViewImpl<ui::View> {
 public:
  QtPlainView(QtUi& ui, QWidget* widget) : ViewImpl(ui, widget) {}
};

class QtLabel : public ViewImpl<ui::Label> {
 public:
  QtLabel(QtUi& ui, QLabel* label) : ViewImpl(ui, label), label_(label) {}
  std::string text() const override;
  void setText(const std::string& text) override;
  std::optional<Color> textColor() const override { return color_; }
  void setTextColor(const Color& color) override;
  std::string describe() const override;

 private:
  QPointer<QLabel> label_;
  std::optional<Color> color_;
};

class QtImageView : public ViewImpl<ui::ImageView> {
 public:
  QtImageView(QtUi& ui, ImageWidget* widget);
  Image image() const override { return widget_ ? widget_->image() : Image(); }
  void setImage(const Image& image) override;
  std::string describe() const override;

 private:
  QPointer<ImageWidget> widget_;
};

class QtButton : public ControlImpl<ui::Button> {
 public:
  QtButton(QtUi& ui, ButtonWidget* button);
  std::string title(ui::ControlState state) const override;
  void setTitle(const std::string& title, ui::ControlState state) override;
  std::optional<Color> titleColor(ui::ControlState state) const override;
  void setTitleColor(const Color& color, ui::ControlState state) override;
  Image image(ui::ControlState state) const override;
  void setImage(const Image& image, ui::ControlState state) override;
  Image backgroundImage(ui::ControlState state) const override;
  void setBackgroundImage(const Image& image, ui::ControlState state) override;
  std::string currentTitle() const override;
  std::string describe() const override;

 private:
  QPointer<ButtonWidget> button_;
};

class QtSwitch : public ControlImpl<ui::Switch> {
 public:
  QtSwitch(QtUi& ui, SwitchWidget* widget);
  bool isOn() const override { return switch_ && switch_->isChecked(); }
  void setOn(bool on, bool animated) override;
  std::int64_t index() const override;
  void setIndex(std::int64_t index) override;
  std::string describe() const override;

 private:
  QPointer<SwitchWidget> switch_;
};

// Makes the adapter that fits the widget's class (plain view for unknown ones) and applies the
// description's dynamic properties (backgroundColor, cornerRadius, masksToBounds, image,
// backgroundImage). The adapter belongs to the widget when the widget has a parent; a
// top-level widget's adapter is returned for its owner to keep.
std::unique_ptr<ViewBase> makeAdapter(QtUi& ui, QWidget* widget);

}  // namespace vantrel::qt
