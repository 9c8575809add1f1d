#include "platform/host/qt/system_settings_screen.h"

#include <QLabel>

#include "platform/host/qt/qt_ui.h"
#include "platform/host/qt/view_base.h"
#include "platform/host/qt/window.h"

namespace vantrel::qt {

namespace {

constexpr Color kGroupedGrey{0.937, 0.937, 0.957, 1};
constexpr Color kWhite{1, 1, 1, 1};
constexpr Color kCaptionGrey{0.427, 0.427, 0.447, 1};
constexpr Color kLinkBlue{0, 0.478, 1, 1};

QWidget* widgetOf(ui::View& view) {
  auto* base = dynamic_cast<ViewBase*>(&view);
  return base ? base->widget() : nullptr;
}

template <class T>
T& named(T& view, const char* objectName) {
  if (QWidget* widget = widgetOf(view)) widget->setObjectName(objectName);
  return view;
}

template <class T>
T& add(ui::View& parent, std::unique_ptr<T> child, const ui::Rect& frame) {
  T& added = *child;
  added.setFrame(frame);
  parent.addSubview(std::move(child));
  return added;
}

}  // namespace

SystemSettingsScreen::SystemSettingsScreen(QtUi& ui, ContentBlocker blocker)
    : ui_(ui), blocker_(std::move(blocker)) {}

SystemSettingsScreen::~SystemSettingsScreen() {
  delete screen_.data();
}

bool SystemSettingsScreen::isOpen() const {
  QtWindow* window = ui_.window();
  return screen_ && window && window->systemScreen() == screen_;
}

void SystemSettingsScreen::build(QWidget* window) {
  const double width = ui_.options().screenWidth;
  std::unique_ptr<ui::View> root = ui_.makeView();
  root->setBackgroundColor(kGroupedGrey);
  named(*root, "systemSettings");

  std::unique_ptr<ui::View> bar = ui_.makeView();
  bar->setBackgroundColor({0.973, 0.973, 0.973, 1});
  ui::View& header = add(*root, std::move(bar), {0, 20, width, 44});
  ui::Button& back =
      named(add(header, ui_.makeButton(ui::ButtonType::System), {4, 0, 110, 44}), "returnButton");
  back.setTitle("‹ " + blocker_.title, ui::ControlState::Normal);
  back.setTitleColor(kLinkBlue, ui::ControlState::Normal);
  back.addTarget(ui::ControlEvent::TouchUpInside, [this](ui::Control&) { returnToApplication(); });
  ui::Label& title = add(header, ui_.makeLabel(), {width / 2 - 80, 0, 160, 44});
  title.setText("Content Blockers");
  if (auto* label = qobject_cast<QLabel*>(widgetOf(title))) label->setAlignment(Qt::AlignCenter);

  ui::Label& caption = add(*root, ui_.makeLabel(), {16, 84, width - 32, 20});
  caption.setText("ALLOW THESE TO BLOCK CONTENT:");
  caption.setTextColor(kCaptionGrey);

  std::unique_ptr<ui::View> rowView = ui_.makeView();
  rowView->setBackgroundColor(kWhite);
  ui::View& row = add(*root, std::move(rowView), {0, 108, width, 44});
  ui::Label& name = add(row, ui_.makeLabel(), {16, 0, width - 100, 44});
  name.setText(blocker_.title);
  ui::Switch& toggle =
      named(add(row, ui_.makeSwitch(), {width - 67, 6.5, 51, 31}), "contentBlockerSwitch");
  toggle.addTarget(ui::ControlEvent::ValueChanged, [this](ui::Control&) { switchChanged(); });
  switch_ = toggle;

  ui::Label& footer = add(*root, ui_.makeLabel(), {16, 158, width - 32, 40});
  footer.setText("Content blockers let Safari block ads, trackers and other content.");
  footer.setTextColor(kCaptionGrey);
  if (auto* label = qobject_cast<QLabel*>(widgetOf(footer))) label->setWordWrap(true);

  auto* base = dynamic_cast<ViewBase*>(root.get());
  screen_ = base->widget();
  // The window's widget owns the screen from now on.
  base->giveToTree(window);
  screen_->hide();
  root.release();
}

void SystemSettingsScreen::open(const std::string& /*url*/) {
  QtWindow* window = ui_.window();
  if (!window || !window->widget()) return;
  if (!screen_) build(window->widget());
  if (ui::Switch* toggle = switch_.get()) toggle->setOn(blocker_.isEnabled(), false);
  window->showSystemScreen(screen_);
  window->lifecycle().enterBackground();
}

void SystemSettingsScreen::switchChanged() {
  ui::Switch* toggle = switch_.get();
  if (!toggle) return;
  // A change that could not be saved shows the setting as it stands.
  if (!blocker_.setEnabled(toggle->isOn())) toggle->setOn(blocker_.isEnabled(), false);
}

void SystemSettingsScreen::returnToApplication() {
  if (!isOpen()) return;
  QtWindow* window = ui_.window();
  if (!window) {
    screen_->hide();
    return;
  }
  window->hideSystemScreen();
  window->lifecycle().becomeActive();
}

}  // namespace vantrel::qt
