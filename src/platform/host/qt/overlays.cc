/*
 * Builds the things that lie over a page: the progress indicator, toasts, and the alert and share
 * sheets. Each sheet builder makes a SheetWidget, wraps it through rootView(), adds named children
 * and installs an onLayout closure holding all the geometry. SheetWidget::resizeEvent runs that
 * closure, so the children have no proper place before the first resize. Button handlers reach
 * their controller through a weak reference and do nothing to it once it is gone.
 */
#include "platform/host/qt/overlays.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "platform/host/qt/adapters.h"
#include "platform/host/qt/qt_ui.h"

namespace vantrel::qt {

QStringList toQStringList(const std::vector<std::string>& texts) {
  QStringList list;
  for (const std::string& text : texts) list << QString::fromStdString(text);
  return list;
}

// Sized in pixels rather than points, so that text measures do not vary with the screen's
// resolution; the family and other traits come from the widget.
QFont pixelFont(const QWidget* widget, int size, bool bold) {
  QFont font = widget->font();
  font.setPixelSize(size);
  font.setBold(bold);
  return font;
}

ButtonWidget* sheetButton(QtUi& ui, QWidget* parent, const char* name, const std::string& title,
                          const QColor& color, bool bold) {
  auto* button = adapted(ui, new ButtonWidget(parent), name);
  button->type = ui::ButtonType::System;
  button->look(ui::ControlState::Normal).title = title;
  button->look(ui::ControlState::Normal).titleColor = fromQColor(color);
  button->setFont(pixelFont(button, 17, bold));
  return button;
}

// The adapter and its ui::View are faces of one object: ownership passes from one pointer type to
// the other and nothing is freed in between.
std::unique_ptr<ui::View> rootView(QtUi& ui, QWidget* widget) {
  std::unique_ptr<ViewBase> base = makeAdapter(ui, widget);
  return std::unique_ptr<ui::View>(&base.release()->asView());
}

namespace {

// Screens this wide are tablets', where the share sheet is a popover.
constexpr int kTabletWidth = 768;
constexpr int kPopoverWidth = 320;
constexpr int kMargin = 20;
constexpr int kSpinner = 37;
constexpr int kLabelGap = 4;

}  // namespace

ProgressWidget::ProgressWidget(QWidget* parent, QString text)
    : PlainWidget(parent), label(std::move(text)) {
  setObjectName("progressIndicator");
  // A child widget does not follow its parent's size by itself, so the parent's resize events are
  // watched to keep the whole view covered.
  parent->installEventFilter(this);
  setGeometry(parent->rect());
}

bool ProgressWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize)
    setGeometry(parentWidget()->rect());
  // The resize is only observed here; the base class decides whether it goes on to the parent.
  return PlainWidget::eventFilter(watched, event);
}

void ProgressWidget::mousePressEvent(QMouseEvent* event) {
  // An accepted press does not travel on to the parent, so the page beneath gets no touches while
  // the indicator covers it.
  event->accept();
}

void ProgressWidget::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QFont font = pixelFont(this, 16, true);
  const QFontMetrics metrics(font);
  // An empty label adds neither width nor height: the box is then 37 + 2 * 20 = 77 square. A label
  // 120 wide and 19 high makes it 160 by 100.
  const int labelWidth = label.isEmpty() ? 0 : metrics.horizontalAdvance(label);
  const int labelHeight = label.isEmpty() ? 0 : metrics.height();
  const int boxWidth = std::max(kSpinner, labelWidth) + 2 * kMargin;
  const int boxHeight = kSpinner + (label.isEmpty() ? 0 : kLabelGap + labelHeight) + 2 * kMargin;
  const QRectF box((width() - boxWidth) / 2.0, (height() - boxHeight) / 2.0, boxWidth, boxHeight);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.8));
  painter.drawRoundedRect(box, 10, 10);
  // The large white spinner: twelve spokes, the brightest one turning.
  const QPointF centre(box.center().x(), box.top() + kMargin + kSpinner / 2.0);
  // The phase is a fraction of a turn: 0.5 lights spoke 6. The remainder keeps the index below 12
  // should the phase reach 1.
  const int lit = int(std::floor(phase * 12)) % 12;
  for (int i = 0; i < 12; ++i) {
    // Each spoke turns from the unrotated state; without save and restore the translations and
    // rotations would add up.
    painter.save();
    painter.translate(centre);
    painter.rotate(i * 30.0);
    // How many steps ago the bright spoke passed here. With spoke 3 lit, spoke 3 has age 0 and
    // full opacity, spoke 2 has age 1 and about 0.92, and spoke 4 has age 11, which the floor
    // lifts from 0.08 to 0.25.
    const int age = (lit - i + 12) % 12;
    painter.setBrush(QColor::fromRgbF(1, 1, 1, std::max(0.25, 1.0 - age / 12.0)));
    painter.drawRoundedRect(QRectF(-2, -kSpinner / 2.0, 4, kSpinner * 0.3), 2, 2);
    painter.restore();
  }
  if (!label.isEmpty()) {
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(
        QRectF(box.left(), box.top() + kMargin + kSpinner + kLabelGap, box.width(), labelHeight),
        Qt::AlignHCenter | Qt::AlignTop, label);
  }
}

ToastWidget::ToastWidget(QWidget* parent, QString text)
    : PlainWidget(parent), message(std::move(text)) {
  setObjectName("toast");
  // Touches pass through to the page, which stays usable while the message shows.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  const QFontMetrics metrics(pixelFont(this, 14, false));
  // Text wraps at the parent's width less 80, but never below 40: a parent 375 wide allows lines
  // of 295. The 32 and 20 added below are the 16 and 10 that paintEvent leaves on each side, so
  // the two places must change together, and the font too.
  const QRect textRect = metrics.boundingRect(QRect(0, 0, std::max(40, parent->width() - 80), 1000),
                                              Qt::TextWordWrap | Qt::AlignCenter, message);
  const int w = textRect.width() + 32;
  const int h = textRect.height() + 20;
  // Centred on four fifths of the parent's height: in a parent 667 high, a toast 37 high starts at
  // 533 - 18 = 515. The parent's size is read once, so the toast does not follow a later resize.
  setGeometry((parent->width() - w) / 2, parent->height() * 4 / 5 - h / 2, w, h);
}

void ToastWidget::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.75));
  painter.drawRoundedRect(QRectF(rect()), 8, 8);
  painter.setFont(pixelFont(this, 14, false));
  painter.setPen(Qt::white);
  painter.drawText(rect().adjusted(16, 10, -16, -10), Qt::TextWordWrap | Qt::AlignCenter, message);
}

std::unique_ptr<ui::View> makeAlertSheet(QtUi& ui, ui::AlertController& alert) {
  auto* sheet = new SheetWidget;
  sheet->setObjectName("alert");
  std::unique_ptr<ui::View> root = rootView(ui, sheet);
  root->setBackgroundColor({0, 0, 0, 0.4});
  const bool actionSheet = alert.preferredStyle() == ui::AlertControllerStyle::ActionSheet;

  auto* box = adapted(ui, new PlainWidget(sheet), "alertBox");
  viewOf(box)->setBackgroundColor({0.97, 0.97, 0.97, 1});
  viewOf(box)->layer().setCornerRadius(13);
  auto* title = adapted(ui, new LabelWidget(box), "alertTitle");
  title->setText(QString::fromStdString(alert.title()));
  title->setFont(pixelFont(title, 17, true));
  title->setAlignment(Qt::AlignCenter);
  title->setWordWrap(true);
  auto* message = adapted(ui, new LabelWidget(box), "alertMessage");
  message->setText(QString::fromStdString(alert.message()));
  message->setFont(pixelFont(message, 13, false));
  message->setAlignment(Qt::AlignCenter);
  message->setWordWrap(true);

  // Placed as the phone places them: of two side by side the cancel action on the left, in a
  // column at the bottom; the others in the order they were added.
  const bool sideBySide = alert.actions().size() == 2 && !actionSheet;
  std::vector<ButtonWidget*> cancels;
  std::vector<ButtonWidget*> others;
  const ui::Weak<ui::LayoutOwner> owner(&alert);
  for (std::size_t i = 0; i < alert.actions().size(); ++i) {
    const ui::AlertAction& action = alert.actions()[i];
    const bool cancel = action.style == ui::AlertActionStyle::Cancel;
    const QColor color = action.style == ui::AlertActionStyle::Destructive ? QColor(255, 59, 48)
                                                                           : QColor(0, 122, 255);
    const std::string name = "alertAction" + std::to_string(i);
    ButtonWidget* button = sheetButton(ui, box, name.c_str(), action.title, color, cancel);
    // The handler keeps the action's index in the controller, not the button's position, so
    // reordering the buttons below does not change which action is chosen.
    QObject::connect(button, &QPushButton::clicked, button, [owner, i] {
      if (auto* chosen = dynamic_cast<ui::AlertController*>(owner.get())) chosen->chooseAction(i);
    });
    (cancel ? cancels : others).push_back(button);
  }
  // Order is kept within both groups. Two alert actions OK and Cancel become Cancel, OK from left
  // to right; Delete, Cancel and Save become Delete, Save, Cancel from top to bottom.
  std::vector<ButtonWidget*> buttons = sideBySide ? cancels : others;
  for (ButtonWidget* button : sideBySide ? others : cancels) buttons.push_back(button);

  // The closure holds plain pointers to children of the sheet, which are valid only while the
  // sheet lives; the guard turns null when it is destroyed.
  QPointer<SheetWidget> guard(sheet);
  sheet->onLayout = [guard, box, title, message, buttons, actionSheet, sideBySide] {
    if (!guard) return;
    // An action sheet leaves 10 at each side of the window, while an alert is 270 wide whatever
    // the window. The text is inset by 16 on both sides.
    const int width = actionSheet ? guard->width() - 20 : 270;
    const int inner = width - 32;
    int y = 20;
    // An empty title takes no room, nor the gap of 4 after it; a label that reports no height for
    // the width falls back to 22.
    const int titleHeight = title->text().isEmpty()            ? 0
                            : title->heightForWidth(inner) > 0 ? title->heightForWidth(inner)
                                                               : 22;
    title->setGeometry(16, y, inner, titleHeight);
    y += titleHeight + (titleHeight ? 4 : 0);
    const int messageHeight =
        message->text().isEmpty() ? 0 : std::max(16, message->heightForWidth(inner));
    message->setGeometry(16, y, inner, messageHeight);
    y += messageHeight + 20;
    if (sideBySide) {
      // The flag is set only for exactly two actions, so both indexes exist.
      buttons[0]->setGeometry(0, y, width / 2, 44);
      buttons[1]->setGeometry(width / 2, y, width - width / 2, 44);
      y += 44;
    } else {
      for (ButtonWidget* button : buttons) {
        button->setGeometry(0, y, width, 44);
        y += 44;
      }
    }
    const int x = (guard->width() - width) / 2;
    // By now y is the height of the whole box. An action sheet ends 10 above the bottom edge; an
    // alert is centred, so a box 150 high in a window 667 high starts at 258.
    const int top = actionSheet ? guard->height() - y - 10 : (guard->height() - y) / 2;
    box->setGeometry(x, top, width, y);
  };
  return root;
}

void SheetWidget::mousePressEvent(QMouseEvent* event) {
  // A null area means the sheet is not a popover, and the press is then handled as on a plain
  // widget. The callback may take the sheet down, so nothing follows it but the return.
  if (!outsideArea.isNull() && !outsideArea.contains(event->position().toPoint()) &&
      onPressOutside) {
    onPressOutside();
    return;
  }
  PlainWidget::mousePressEvent(event);
}

std::unique_ptr<ui::View> makeActivitySheet(QtUi& ui, ui::ActivityViewController& activity) {
  auto* sheet = new SheetWidget;
  sheet->setObjectName("shareSheet");
  std::unique_ptr<ui::View> root = rootView(ui, sheet);
  root->setBackgroundColor({0, 0, 0, 0.4});
  auto* box = adapted(ui, new PlainWidget(sheet), "shareBox");
  viewOf(box)->setBackgroundColor({0.97, 0.97, 0.97, 1});
  viewOf(box)->layer().setCornerRadius(13);
  const QStringList items = toQStringList(activity.activityItems());
  auto* text = adapted(ui, new LabelWidget(box), "shareText");
  text->setText(items.join('\n'));
  text->setWordWrap(true);
  text->setFont(pixelFont(text, 14, false));
  const ui::Weak<ui::LayoutOwner> owner(&activity);
  ButtonWidget* copy = sheetButton(ui, box, "shareCopy", "Copy", QColor(0, 122, 255), false);
  // The joined text is copied into the handler, so it does not depend on the controller; only the
  // dismissal does.
  QObject::connect(copy, &QPushButton::clicked, copy, [owner, all = items.join('\n')] {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(all);
    if (auto* page = dynamic_cast<ui::ViewController*>(owner.get())) page->dismiss(true);
  });
  // A child of the sheet rather than of the box, so that it can stand as a separate card below the
  // box and be hidden in the popover layout.
  ButtonWidget* cancel = sheetButton(ui, sheet, "shareCancel", "Cancel", QColor(0, 122, 255), true);
  viewOf(cancel)->setBackgroundColor({1, 1, 1, 1});
  viewOf(cancel)->layer().setCornerRadius(13);
  viewOf(cancel)->layer().setMasksToBounds(true);
  QObject::connect(cancel, &QPushButton::clicked, cancel, [owner] {
    if (auto* page = dynamic_cast<ui::ViewController*>(owner.get())) page->dismiss(true);
  });

  QPointer<SheetWidget> guard(sheet);
  // A tap beside the popover closes it, as on a tablet.
  sheet->onPressOutside = [owner] {
    if (auto* page = dynamic_cast<ui::ViewController*>(owner.get())) page->dismiss(true);
  };
  sheet->onLayout = [guard, owner, box, text, copy, cancel] {
    if (!guard) return;
    // Looked up afresh at each layout, because the controller may be gone or its source view
    // changed. Without a usable source the wide layout falls back to the full sheet.
    auto* shown = dynamic_cast<ui::ActivityViewController*>(owner.get());
    ViewBase* source = shown ? dynamic_cast<ViewBase*>(shown->popoverSourceView()) : nullptr;
    if (guard->width() >= kTabletWidth && source && source->widget()) {
      // On a tablet the sheet is a popover under the source rectangle of the source view.
      const ui::Rect r = shown->popoverSourceRect();
      // The rectangle is in the source widget's coordinates. It goes through global coordinates
      // because the source is not a child of the sheet.
      const QRect anchor(
          guard->mapFromGlobal(source->widget()->mapToGlobal(QPoint(int(r.x), int(r.y)))),
          QSize(int(r.width), int(r.height)));
      const int w = kPopoverWidth;
      const int textHeight = std::max(20, text->heightForWidth(w - 32));
      // Padding of 16, the text, a gap of 16 and the Copy button's 50: one line of 20 gives 102.
      const int boxHeight = 16 + textHeight + 16 + 50;
      // Centred under the anchor but kept 10 from the edges: in a window 768 wide, an anchor
      // centred at 700 would give 540, which is limited to 438. The inner maximum keeps the upper
      // bound from falling below the lower one, which std::clamp does not allow.
      const int x =
          std::clamp(anchor.center().x() - w / 2, 10, std::max(10, guard->width() - w - 10));
      // Moves up over the anchor when the box would otherwise run past the bottom edge.
      const int y = std::min(anchor.bottom() + 8, std::max(10, guard->height() - boxHeight - 10));
      cancel->hide();
      box->setGeometry(x, y, w, boxHeight);
      text->setGeometry(16, 16, w - 32, textHeight);
      copy->setGeometry(0, boxHeight - 50, w, 50);
      guard->outsideArea = box->geometry();
      return;
    }
    // A resize can turn the popover back into a sheet, so the area and the hidden Cancel button
    // must both be reset here.
    guard->outsideArea = QRect();
    cancel->show();
    const int w = guard->width() - 20;
    const int textHeight = std::max(20, text->heightForWidth(w - 32));
    const int boxHeight = 16 + textHeight + 16 + 50;
    cancel->setGeometry(10, guard->height() - 10 - 57, w, 57);
    // Stacked from the bottom: a margin of 10, Cancel at 57, a gap of 8, then the box. With a
    // height of 667 and a box of 102, Cancel starts at 600 and the box at 490.
    box->setGeometry(10, guard->height() - 10 - 57 - 8 - boxHeight, w, boxHeight);
    text->setGeometry(16, 16, w - 32, textHeight);
    copy->setGeometry(0, boxHeight - 50, w, 50);
  };
  return root;
}

}  // namespace vantrel::qt
