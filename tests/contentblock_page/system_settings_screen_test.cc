#include "platform/host/qt/system_settings_screen.h"

#include <gtest/gtest.h>

#include "page_fixture.h"
#include "platform/host/qt/view_base.h"
#include "platform/host/qt/window.h"

namespace vantrel::testing {
namespace {

// The system settings screen over the launched application, with its setting in memory.
class SystemSettingsTest : public SafariPageTest {
 protected:
  SystemSettingsTest() {
    platform_.qtUi.setLifecycleHandler([this](ui::LifecycleEvent event) {
      events.push_back(event);
      ui::deliverLifecycleEvent(platform_.delegate, event);
    });
  }
  ~SystemSettingsTest() override { platform_.qtUi.setLifecycleHandler({}); }

  template <class T>
  T* control(const char* name) {
    QWidget* window = platform_.qtUi.window()->widget();
    auto* widget = window->findChild<QWidget*>(name);
    return widget ? dynamic_cast<T*>(qt::viewOf(widget)) : nullptr;
  }
  void send(ui::Control* control, ui::ControlEvent event) {
    ASSERT_TRUE(control);
    platform_.onMain([control, event] { control->sendActionsForControlEvent(event); });
  }

  bool enabled = false;
  bool saves = true;
  qt::SystemSettingsScreen screen{platform_.qtUi,
                                  {"Vantrel Pro", [this] { return enabled; },
                                   [this](bool on) {
                                     if (saves) enabled = on;
                                     return saves;
                                   }}};
  std::vector<ui::LifecycleEvent> events;
};

using Event = ui::LifecycleEvent;

TEST_F(SystemSettingsTest, TheScreenSendsTheApplicationAwayAndItsReturnBringsItBack) {
  launch();
  answerState(false);
  platform_.onMain([this] { screen.open("App-Prefs:root=SAFARI"); });
  EXPECT_TRUE(screen.isOpen());
  EXPECT_EQ(events, (std::vector<Event>{Event::WillResignActive, Event::DidEnterBackground}));
  EXPECT_FALSE(page().view().isInWindow()) << "the application is out of sight";

  auto* toggle = control<ui::Switch>("contentBlockerSwitch");
  ASSERT_TRUE(toggle);
  EXPECT_FALSE(toggle->isOn());
  toggle->setOn(true, false);
  send(toggle, ui::ControlEvent::ValueChanged);
  EXPECT_TRUE(enabled);

  // A change that cannot be saved shows the setting as it stands.
  saves = false;
  toggle->setOn(false, false);
  send(toggle, ui::ControlEvent::ValueChanged);
  EXPECT_TRUE(enabled);
  EXPECT_TRUE(toggle->isOn());

  const std::size_t queries = platform_.contentBlocker.stateQueries().size();
  send(control<ui::Button>("returnButton"), ui::ControlEvent::TouchUpInside);
  EXPECT_FALSE(screen.isOpen());
  EXPECT_EQ(events, (std::vector<Event>{Event::WillResignActive, Event::DidEnterBackground,
                                        Event::WillEnterForeground, Event::DidBecomeActive}));
  EXPECT_TRUE(page().view().isInWindow());
  EXPECT_EQ(platform_.contentBlocker.stateQueries().size(), queries + 1)
      << "back in the foreground, the page asks again";
  answerState(true);
  EXPECT_TRUE(page().blockerStateEnable());

  // Opened again, the switch shows the setting as it is now.
  enabled = false;
  platform_.onMain([this] { screen.open("App-Prefs:root=SAFARI"); });
  EXPECT_FALSE(control<ui::Switch>("contentBlockerSwitch")->isOn());
}

}  // namespace
}  // namespace vantrel::testing
