#pragma once

#include <gtest/gtest.h>

#include <string>

#include "contentblock/alert_setting_view.h"
#include "contentblock/safari_block_controller.h"
#include "shell/shell_test_platform.h"

namespace vantrel::testing {

// The application launched on the shell's test platform with the project's resources (rule
// lists, descriptions, images), a shared container in a temporary folder, and the content-blocker
// tab selected. The state query that the page's load starts is left unanswered until the test
// answers it.
class SafariPageTest : public ::testing::Test {
 protected:
  SafariPageTest();

  void launch();
  SafariBlockController& page();
  // Answers the oldest state query.
  void answerState(bool enabled);
  // Turns the category switch of `row` on or off as the user does.
  void flip(long row, bool on);
  ui::Switch* categorySwitch(long row);
  // The guides lying on the tab container's view.
  int guides();
  Value groupValue(const std::string& key) {
    return platform_.suiteStore(group())->objectForKey(key);
  }
  std::string group() { return platform_.appConfig.applicationGroup(); }
  std::filesystem::path rulesFile() const { return container_.path() / "Blocker.json"; }

  TempDir container_;
  ShellPlatform platform_;
};

}  // namespace vantrel::testing
