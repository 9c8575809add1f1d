#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "platform/host/qt/widgets.h"
#include "platform/ui/activity_view_controller.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/mail_compose.h"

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
class SheetWidget : public PlainWidget {
 public:
  SheetWidget() : PlainWidget(nullptr) {}
  std::function<void()> onLayout;

 protected:
  void resizeEvent(QResizeEvent* event) override {
    PlainWidget::resizeEvent(event);
    if (onLayout) onLayout();
  }
};

std::unique_ptr<ui::View> makeAlertSheet(QtUi& ui, ui::AlertController& alert);
std::unique_ptr<ui::View> makeMailSheet(QtUi& ui, ui::MailComposeViewController& composer);
std::unique_ptr<ui::View> makeActivitySheet(QtUi& ui, ui::ActivityViewController& sheet);

}  // namespace vantrel::qt
