#pragma once

#include <QFont>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/qt/adapters.h"
#include "platform/host/qt/widgets.h"
#include "platform/ui/activity_view_controller.h"
#include "platform/ui/alert_controller.h"

namespace vantrel::qt {

class QtUi;

// The progress indicator over a view (see UiFactory::showProgressIndicator).
class ProgressWidget : public PlainWidget {
 public:
  ProgressWidget(QWidget* parent, QString label);
  QString label;
  double phase = 0;
  bool hiding = false;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
};

// A short message in a dark box near the bottom of a view.
class ToastWidget : public PlainWidget {
 public:
  ToastWidget(QWidget* parent, QString message);
  QString message;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A full-window page view (alert, mail composer, share sheet) that lays itself out on resize.
// With `outsideArea` set, a press outside it runs onPressOutside (a popover's dismissal).
class SheetWidget : public PlainWidget {
 public:
  SheetWidget() : PlainWidget(nullptr) {}
  std::function<void()> onLayout;
  std::function<void()> onPressOutside;
  QRect outsideArea;

 protected:
  void resizeEvent(QResizeEvent* event) override {
    PlainWidget::resizeEvent(event);
    if (onLayout) onLayout();
  }
  void mousePressEvent(QMouseEvent* event) override;
};

std::unique_ptr<ui::View> makeAlertSheet(QtUi& ui, ui::AlertController& alert);
std::unique_ptr<ui::View> makeActivitySheet(QtUi& ui, ui::ActivityViewController& sheet);

// Helpers of the sheets.
QStringList toQStringList(const std::vector<std::string>& texts);
QFont pixelFont(const QWidget* widget, int size, bool bold);
// A widget made for a sheet gets its adapter as part of the view tree, like a described one.
template <class W>
W* adapted(QtUi& ui, W* widget, const char* name) {
  widget->setObjectName(name);
  makeAdapter(ui, widget);
  return widget;
}
// A text button of the system type in the sheets' blue (or `color`).
ButtonWidget* sheetButton(QtUi& ui, QWidget* parent, const char* name, const std::string& title,
                          const QColor& color, bool bold);
// The adapter of a sheet's top-level widget, owned by the caller.
std::unique_ptr<ui::View> rootView(QtUi& ui, QWidget* widget);

}  // namespace vantrel::qt
