/*
 * Checks the system settings screen that covers the launched application and switches the content
 * blocker on or off. Showing the screen sends the application through its leaving events, and the
 * return button sends the events that bring it back, upon which the page asks for the blocker's
 * state again. The fixture records these events and passes them on, and keeps the setting in a
 * plain boolean that a test can change or make unsavable.
 */
#include "platform/host/qt/system_settings_screen.h"

#include <QWidget>

#include <gtest/gtest.h>

#include "page_fixture.h"
#include "platform/host/host_bundle.h"
#include "platform/host/qt/view_base.h"
#include "platform/host/qt/window.h"

namespace vantrel::testing {
namespace {

// The system settings screen over the launched application, with its setting in memory.
class SystemSettingsTest : public SafariPageTest {
 protected:
  SystemSettingsTest() {
    platform_.qtUi.setLifecycleHandler([this](ui::LifecycleEvent event) {
      // Recorded first and then delivered to the application's delegate; without the delivery the
      // page would not learn of its return to the foreground.
      events.push_back(event);
      ui::deliverLifecycleEvent(platform_.delegate, event);
    });
  }
  // The handler captures this fixture, whose event list is destroyed before the platform in the
  // base class, so it is removed first.
  ~SystemSettingsTest() override { platform_.qtUi.setLifecycleHandler({}); }

  template <class T>
  T* control(const char* name) {
    // Finds a control by its object name. A missing or hidden widget, or a view of another type,
    // gives null, so a screen that is closed but not yet destroyed counts as gone.
    QWidget* window = platform_.qtUi.window()->widget();
    auto* widget = window->findChild<QWidget*>(name);
    return widget && widget->isVisible() ? dynamic_cast<T*>(qt::viewOf(widget)) : nullptr;
  }
  void send(ui::Control* control, ui::ControlEvent event) {
    ASSERT_TRUE(control);
    platform_.onMain([control, event] { control->sendActionsForControlEvent(event); });
  }

  // Shows the screen as the system settings' address does.
  void openSettings() {
    platform_.onMain([this] {
      qt::OtherApplicationScreen::show(platform_.qtUi, std::make_shared<qt::SystemSettingsScreen>(
                                                           platform_.qtUi, bundle, setting));
    });
  }
  bool isOpen() { return control<ui::Switch>("contentBlockerSwitch") != nullptr; }

  bool enabled = false;
  bool saves = true;
  HostBundle bundle{sourceResources(), "com.example.vantrel", {"en"}};
  // The setting reads the boolean afresh on each call. Its setter reports whether the change was
  // saved; with saves at false it leaves the boolean alone and returns false.
  qt::ContentBlockerSetting setting{[this] { return enabled; },
                                    [this](bool on) {
                                      if (saves) enabled = on;
                                      return saves;
                                    }};
  std::vector<ui::LifecycleEvent> events;
};

using Event = ui::LifecycleEvent;

TEST_F(SystemSettingsTest, TheScreenSendsTheApplicationAwayAndItsReturnBringsItBack) {
  launch();
  answerState(false);
  openSettings();
  ASSERT_TRUE(isOpen());
  EXPECT_EQ(events, (std::vector<Event>{Event::WillResignActive, Event::DidEnterBackground}));

  auto* toggle = control<ui::Switch>("contentBlockerSwitch");
  ASSERT_TRUE(toggle);
  EXPECT_FALSE(toggle->isOn());
  toggle->setOn(true, false);
  send(toggle, ui::ControlEvent::ValueChanged);
  EXPECT_TRUE(enabled);

  // A change that cannot be saved shows the setting as it stands.
  saves = false;
  toggle->setOn(false, false);
  // The switch already shows off here. The failed save must turn it back on, to match the setting
  // that is still enabled.
  send(toggle, ui::ControlEvent::ValueChanged);
  EXPECT_TRUE(enabled);
  EXPECT_TRUE(toggle->isOn());

  // Counted before the return, since the launch has already made queries of its own.
  const std::size_t queries = platform_.contentBlocker.stateQueries().size();
  send(control<ui::Button>("returnButton"), ui::ControlEvent::TouchUpInside);
  EXPECT_FALSE(isOpen());
  EXPECT_EQ(events, (std::vector<Event>{Event::WillResignActive, Event::DidEnterBackground,
                                        Event::WillEnterForeground, Event::DidBecomeActive}));
  EXPECT_TRUE(page().view().isInWindow());
  EXPECT_EQ(platform_.contentBlocker.stateQueries().size(), queries + 1)
      << "back in the foreground, the page asks again";
  answerState(true);
  EXPECT_TRUE(page().blockerStateEnable());

  // Opened again, the switch shows the setting as it is now.
  enabled = false;
  openSettings();
  ASSERT_TRUE(isOpen());
  EXPECT_FALSE(control<ui::Switch>("contentBlockerSwitch")->isOn());
}

}  // namespace
}  // namespace vantrel::testing
