/*
 * Builds the composer's view through the factory and passes the outcome to the delegate, if it
 * still exists.
 */
#include "platform/ui/mail_compose.h"

#include "platform/ui/ui_factory.h"

namespace vantrel::ui {

bool MailComposeViewController::canSendMail() {
  return factory().canSendMail();
}

void MailComposeViewController::loadView() {
  setView(factory().makeMailComposeView(*this));
}

void MailComposeViewController::finish(MailComposeResult result,
                                       const std::optional<std::string>& error) {
  // Keeps the composer alive through the delegate's call, which may dismiss it.
  std::shared_ptr<ViewController> self = shared_from_this();
  if (auto delegate = delegate_.lock()) delegate->mailComposeController(*this, result, error);
}

}  // namespace vantrel::ui
