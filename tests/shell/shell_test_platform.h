#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/https_client.h"
#include "platform/ui/application_delegate.h"
#include "platform/ui/tab_container.h"
#include "platform/ui/view.h"
#include "shell/app_delegate.h"
#include "shell/tab_bar_controller.h"
#include "support/devserver_process.h"
#include "ui_qt/qt_test_platform.h"

namespace vantrel::testing {

// The Qt test platform with the shell's classes registered and a string table whose every text
// is its key in brackets ("[TBC_NO0]"), so that a test sees which key a text came from.
// useServer() sends requests over real HTTPS to a reference server instead of the fake client.
// It is the process's platform while it exists.
class ShellPlatform : public QtTestPlatform {
 public:
  ShellPlatform();
  // Ends the application (window, pages) before the platform goes.
  ~ShellPlatform() override;

  HttpsClient& httpsClient() override;

  // Points the configuration at `server` and trusts its CA.
  void useServer(const DevserverProcess& server);
  // The HTTPS exchanges whose completion (and with it the request's reply handler) has run.
  int answered() const { return answered_; }
  // Drives the loop until `count` exchanges have been answered, then pumps; false when that did
  // not happen within the safety time-out.
  bool waitForAnswers(int count);

  // Runs `task` as a task of the main queue (where the application's events run), then pumps.
  void onMain(std::function<void()> task);
  // Launches the application from the main description, as the process does, on the main queue.
  // `atLaunch` runs in the same task, right after the launch: it sees the screen before any reply
  // to a request the launch sent can be handled (the pump after it may already handle one).
  void launch(const std::function<void()>& atLaunch = {});
  // The application's tab container (after launch()).
  TabBarController& tabs();
  // The navigation stack of the selected tab.
  ui::NavigationController& selectedStack();
  void post(const std::string& notification);

  AppDelegate delegate;

 private:
  class AnsweringClient;
  std::unique_ptr<AnsweringClient> real_;
  std::atomic<int> answered_{0};
  ScopedPlatform installed_{*this};
};

// The titles of the tab bar's items, in order.
std::vector<std::string> tabTitles(ui::TabContainer& tabs);
// The direct subviews of `view` with that object name.
std::vector<ui::View*> subviewsNamed(ui::View& view, const std::string& objectName);

}  // namespace vantrel::testing
