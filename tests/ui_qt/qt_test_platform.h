#pragma once

#include <memory>

#include "platform/host/qt/qt_ui.h"
#include "platform/host/qt/window.h"
#include "support/test_platform.h"

namespace vantrel::testing {

// Makes the process's QApplication on the offscreen platform (unless QT_QPA_PLATFORM names
// another) the first time it is called; later calls do nothing. Call before any widget is made.
void ensureQtApplication();

// The in-memory test platform with the real Qt Widgets UI on it, on the same virtual time: the
// UI's main queue and clock are the platform's ManualLoop. Descriptions and images come from the
// project's resources/ unless `resources` names another folder.
class QtTestPlatform : public TestPlatform {
 public:
  explicit QtTestPlatform(std::filesystem::path resources = sourceResources());
  // Runs what is still due (deferred deletions, releases) before the UI goes.
  ~QtTestPlatform() override;

  UiFactory* ui() override { return &qtUi; }

  // Runs the due tasks and Qt's pending events until neither has anything left.
  void pump();
  // Moves virtual time on by `seconds`, then pumps.
  void advance(double seconds);

  qt::QtUi qtUi;
};

}  // namespace vantrel::testing
