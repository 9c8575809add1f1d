#include "ui_qt/qt_test_platform.h"

#include <QApplication>
#include <cstdlib>

// Fontconfig keeps caches that Qt's font database never gives back, and the audio output of
// QtMultimedia leaves PulseAudio's and GLib's connection state behind; none of it is the tests'.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libpulse.so\nleak:libglib-2.0.so\n";
}

namespace vantrel::testing {

void ensureQtApplication() {
  if (QCoreApplication::instance()) return;
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "vantrel_tests";
  static char* argv[] = {name, nullptr};
  // Lives until the process ends, as a QApplication must outlive every widget.
  static QApplication* application = new QApplication(argc, argv);
  (void)application;
}

namespace {
qt::QtUiOptions testOptions(std::filesystem::path resources) {
  ensureQtApplication();
  qt::QtUiOptions options;
  options.resources = std::move(resources);
  options.headless = true;
  return options;
}
}  // namespace

QtTestPlatform::QtTestPlatform(std::filesystem::path resources)
    : qtUi(loop.mainQueue(), loop, testOptions(std::move(resources))) {}

QtTestPlatform::~QtTestPlatform() {
  pump();
}

void QtTestPlatform::pump() {
  for (int round = 0; round < 100; ++round) {
    QCoreApplication::processEvents();
    if (loop.runUntilIdle() == 0) break;
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void QtTestPlatform::advance(double seconds) {
  loop.advance(seconds);
  pump();
}

}  // namespace vantrel::testing
