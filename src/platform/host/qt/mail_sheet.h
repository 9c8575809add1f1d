#pragma once

#include <QLineEdit>
#include <QString>
#include <QTextEdit>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/mail_compose.h"

namespace vantrel::qt {

class QtUi;

// A header field of the mail composer ("To", "Subject"), which the user may edit.
class MailFieldWidget : public QLineEdit {
 public:
  MailFieldWidget(QWidget* parent, QString label) : QLineEdit(parent), label(std::move(label)) {}
  const QString label;
};

// The composer's body: the HTML the mail was given, rendered and editable. `html` stays the text
// it was given; once the user edits, the mail carries the edited text instead.
class MailBodyWidget : public QTextEdit {
 public:
  MailBodyWidget(QWidget* parent, QString html, bool isHTML);
  const QString html;
  const bool isHTML;
  // The body as plain text: the rendered HTML's text, or what the user made of it.
  QString text() const { return toPlainText(); }
};

// The mail composer as a compose dialog over the window: Cancel, the subject as title and Send in
// its bar, the editable To and Subject fields, and the body. Send hands the mail to the
// platform's opener as a mailto address (the desktop's mail program; under headless driving the
// address is only recorded) and tells the delegate Sent; Cancel tells it Cancelled.
std::unique_ptr<ui::View> makeMailSheet(QtUi& ui, ui::MailComposeViewController& composer);

// "mailto:" with the recipients (comma-separated), then the subject and the body as query
// fields, every part percent-encoded (the body's line breaks as CR LF).
std::string mailtoAddress(const std::vector<std::string>& recipients, const std::string& subject,
                          const std::string& body);

}  // namespace vantrel::qt
