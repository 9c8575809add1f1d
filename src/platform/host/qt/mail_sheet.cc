/*
 * Builds the mail composer's sheet and turns what its fields hold into a mailto address.
 * makeMailSheet fills the widgets from the composer once, connects them, and gives the sheet a
 * callback that places them for its current size. From then on the widgets hold the edited mail:
 * Send reads their text, passes it through splitRecipients and mailtoAddress and hands the result
 * to the application. Both buttons end in the composer's finish, which they reach through a weak
 * reference, so a click after the composer is gone does nothing.
 */
#include "platform/host/qt/mail_sheet.h"

#include <QPointer>
#include <QRegularExpression>
#include <QUrl>

#include "platform/application.h"
#include "platform/host/qt/overlays.h"
#include "platform/host/qt/qt_ui.h"
#include "platform/platform.h"

namespace vantrel::qt {

namespace {

constexpr int kBarHeight = 64;
constexpr int kFieldHeight = 44;
const QColor kBlue(0, 122, 255);
const QColor kGrey(142, 142, 147);

// "To:" / "Subject:" before a field.
LabelWidget* fieldLabel(QtUi& ui, QWidget* parent, const char* name, const QString& text) {
  auto* label = adapted(ui, new LabelWidget(parent), name);
  label->setText(text);
  label->setFont(pixelFont(label, 15, false));
  label->setStyleSheet("color: rgb(142, 142, 147);");
  return label;
}

PlainWidget* separator(QtUi& ui, QWidget* parent, const char* name) {
  auto* line = adapted(ui, new PlainWidget(parent), name);
  viewOf(line)->setBackgroundColor({0.78, 0.78, 0.8, 1});
  return line;
}

// Commas and semicolons both separate. Empty parts are dropped before trimming and blank ones
// after it, so "a; , b," gives just "a" and "b".
std::vector<std::string> splitRecipients(const QString& text) {
  std::vector<std::string> recipients;
  for (const QString& part : text.split(QRegularExpression("[,;]"), Qt::SkipEmptyParts)) {
    const QString address = part.trimmed();
    if (!address.isEmpty()) recipients.push_back(address.toStdString());
  }
  return recipients;
}

// Characters in `keep` stay as they are, besides the letters, digits and "-._~" that Qt leaves
// alone. An "&" in a subject becomes %26 and cannot end its query field.
QByteArray encoded(const std::string& text, const QByteArray& keep = {}) {
  return QUrl::toPercentEncoding(QString::fromStdString(text), keep);
}

}  // namespace

MailBodyWidget::MailBodyWidget(QWidget* parent, QString given, bool html)
    : QTextEdit(parent), html(std::move(given)), isHTML(html) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFont(pixelFont(this, 15, false));
  // The bool parameter `html` hides the member of that name, so the text has to be read through
  // `this`.
  if (isHTML)
    setHtml(this->html);
  else
    setPlainText(this->html);
}

std::string mailtoAddress(const std::vector<std::string>& recipients, const std::string& subject,
                          const std::string& body) {
  QByteArray address = "mailto:";
  // The comma between recipients is written as it is, while one inside a recipient becomes %2C;
  // "@" is kept readable.
  for (std::size_t i = 0; i < recipients.size(); ++i)
    address += (i ? "," : "") + encoded(recipients[i], "@");
  std::string lines;
  for (std::size_t i = 0; i < body.size(); ++i) {
    // Adds a CR only where none stands before the LF: "a\nb" ends up as a%0D%0Ab, and a body that
    // already has CR LF is not doubled.
    if (body[i] == '\n' && (i == 0 || body[i - 1] != '\r')) lines += '\r';
    lines += body[i];
  }
  address += "?subject=" + encoded(subject) + "&body=" + encoded(lines);
  return address.toStdString();
}

std::unique_ptr<ui::View> makeMailSheet(QtUi& ui, ui::MailComposeViewController& composer) {
  auto* sheet = new SheetWidget;
  sheet->setObjectName("mailComposer");
  std::unique_ptr<ui::View> root = rootView(ui, sheet);
  root->setBackgroundColor({1, 1, 1, 1});

  auto* bar = adapted(ui, new PlainWidget(sheet), "mailBar");
  viewOf(bar)->setBackgroundColor({0.97, 0.97, 0.97, 1});
  ButtonWidget* cancel = sheetButton(ui, bar, "mailCancel", "Cancel", kBlue, false);
  ButtonWidget* send = sheetButton(ui, bar, "mailSend", "Send", kBlue, true);
  auto* title = adapted(ui, new LabelWidget(bar), "mailTitle");
  title->setText(composer.subject().empty() ? "New Message"
                                            : QString::fromStdString(composer.subject()));
  title->setFont(pixelFont(title, 17, true));
  title->setAlignment(Qt::AlignCenter);
  // The returned pointer is not kept: the layout callback finds this line by its name, so the two
  // strings must stay the same.
  separator(ui, bar, "mailBarLine");

  LabelWidget* toLabel = fieldLabel(ui, sheet, "mailToLabel", "To:");
  auto* to = adapted(ui, new MailFieldWidget(sheet, "To"), "mailTo");
  to->setText(toQStringList(composer.toRecipients()).join(", "));
  PlainWidget* toLine = separator(ui, sheet, "mailToLine");
  LabelWidget* subjectLabel = fieldLabel(ui, sheet, "mailSubjectLabel", "Subject:");
  auto* subject = adapted(ui, new MailFieldWidget(sheet, "Subject"), "mailSubject");
  subject->setText(QString::fromStdString(composer.subject()));
  PlainWidget* subjectLine = separator(ui, sheet, "mailSubjectLine");
  for (MailFieldWidget* field : {to, subject}) {
    field->setFrame(false);
    field->setFont(pixelFont(field, 15, false));
  }
  auto* body = adapted(
      ui,
      new MailBodyWidget(sheet, QString::fromStdString(composer.messageBody()), composer.isHTML()),
      "mailBody");

  // A mail needs someone to go to.
  send->setEnabled(!to->text().trimmed().isEmpty());
  // textChanged fires only on later changes, which is why the starting state is set separately
  // above.
  QObject::connect(to, &QLineEdit::textChanged, send,
                   [send](const QString& text) { send->setEnabled(!text.trimmed().isEmpty()); });
  QObject::connect(subject, &QLineEdit::textChanged, title, [title](const QString& text) {
    title->setText(text.isEmpty() ? "New Message" : text);
  });

  // Held as the base type LayoutOwner, so the handlers cast back; the cast gives null for an empty
  // reference as well, and one test covers both cases.
  const ui::Weak<ui::LayoutOwner> owner(&composer);
  QObject::connect(cancel, &QPushButton::clicked, cancel, [owner] {
    if (auto* mail = dynamic_cast<ui::MailComposeViewController*>(owner.get()))
      mail->finish(ui::MailComposeResult::Cancelled);
  });
  QPointer<MailFieldWidget> toField(to);
  QPointer<MailFieldWidget> subjectField(subject);
  QPointer<MailBodyWidget> bodyField(body);
  QObject::connect(send, &QPushButton::clicked, send, [owner, toField, subjectField, bodyField] {
    auto* mail = dynamic_cast<ui::MailComposeViewController*>(owner.get());
    if (!mail || !toField || !subjectField || !bodyField) return;
    const std::string address =
        mailtoAddress(splitRecipients(toField->text()), subjectField->text().toStdString(),
                      bodyField->text().toStdString());
    Application& application = platform().application();
    // Asked before opening, so that a failure is reported with a message; the return keeps finish
    // from being called a second time with Sent.
    if (!application.canOpenURL(address)) {
      mail->finish(ui::MailComposeResult::Failed, "The mail program could not be started.");
      return;
    }
    application.openURLWithOptions(address);
    mail->finish(ui::MailComposeResult::Sent);
  });

  // The callback holds plain pointers to the sheet's descendants, which Qt deletes along with it,
  // so checking the sheet covers them too.
  QPointer<SheetWidget> guard(sheet);
  sheet->onLayout = [guard, bar, cancel, send, title, toLabel, to, toLine, subjectLabel, subject,
                     subjectLine, body] {
    if (!guard) return;
    const int w = guard->width();
    bar->setGeometry(0, 0, w, kBarHeight);
    cancel->setGeometry(4, 20, 76, 44);
    send->setGeometry(w - 80, 20, 76, 44);
    // Each button takes 4 + 76 and a gap of 4 follows, hence 84 on either side. At a width of 375
    // the title runs from 84 to 291 and Send starts at 295. The max keeps the width from going
    // negative on a narrow sheet.
    title->setGeometry(84, 20, std::max(0, w - 168), 44);
    if (QWidget* line = bar->findChild<QWidget*>("mailBarLine"))
      line->setGeometry(0, kBarHeight - 1, w, 1);
    // `y` runs down the sheet: To at 64, its line at 108, Subject at 109, its line at 153, the
    // body at 162. The body takes the remaining height less 12, so 426 of 600.
    int y = kBarHeight;
    toLabel->setGeometry(16, y, 32, kFieldHeight);
    to->setGeometry(52, y, std::max(0, w - 68), kFieldHeight);
    y += kFieldHeight;
    toLine->setGeometry(16, y, w - 16, 1);
    y += 1;
    subjectLabel->setGeometry(16, y, 64, kFieldHeight);
    subject->setGeometry(84, y, std::max(0, w - 100), kFieldHeight);
    y += kFieldHeight;
    subjectLine->setGeometry(16, y, w - 16, 1);
    y += 9;
    body->setGeometry(12, y, std::max(0, w - 24), std::max(0, guard->height() - y - 12));
  };
  return root;
}

}  // namespace vantrel::qt
