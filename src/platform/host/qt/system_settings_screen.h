#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/weak.h"

namespace vantrel::qt {

class QtUi;

// The phone's system settings as the host shows them in the window: the browser's page of
// content blockers, opened by an "App-Prefs:" address. It lists the application's content-blocker
// extension with a switch (`contentBlockerSwitch`) that reads and writes the host's simulated
// system settings, and a control (`returnButton`) that goes back to the application.
//
// Opening the screen sends the application to the background; returning brings it back to the
// foreground, so that the pages learn what changed as they do on the phone. Main queue only.
class SystemSettingsScreen {
 public:
  struct ContentBlocker {
    std::string title;  // the application's name, as the list shows it
    std::function<bool()> isEnabled;
    std::function<bool(bool enabled)> setEnabled;  // false when the change could not be saved
  };

  SystemSettingsScreen(QtUi& ui, ContentBlocker blocker);
  ~SystemSettingsScreen();
  SystemSettingsScreen(const SystemSettingsScreen&) = delete;
  SystemSettingsScreen& operator=(const SystemSettingsScreen&) = delete;

  // Shows the screen over the application's window (nothing without a window) with the switch
  // as the settings stand now; the application resigns and enters the background.
  void open(const std::string& url);
  // Hides the screen; the application returns to the foreground and becomes active.
  void returnToApplication();
  bool isOpen() const;

 private:
  void build(QWidget* window);
  void switchChanged();

  QtUi& ui_;
  ContentBlocker blocker_;
  QPointer<QWidget> screen_;
  ui::Weak<ui::Switch> switch_;
};

}  // namespace vantrel::qt
