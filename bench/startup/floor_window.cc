// The least a window costs: a Qt Widgets program that shows one phone-sized window (offscreen
// under QT_QPA_PLATFORM=offscreen) and ends once the event loop has run.
#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.resize(375, 667);
  window.show();
  QTimer::singleShot(0, &application, &QApplication::quit);
  return application.exec();
}
