#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/view_controller.h"

namespace vantrel::ui {

class MailComposeViewController;

enum class MailComposeResult { Cancelled, Saved, Sent, Failed };

class MailComposeViewControllerDelegate {
 public:
  virtual ~MailComposeViewControllerDelegate() = default;
  // `error` is set for MailComposeResult::Failed. The delegate dismisses the composer.
  virtual void mailComposeController(MailComposeViewController& controller,
                                     MailComposeResult result,
                                     const std::optional<std::string>& error) = 0;
};

// The mail composer, presented from a page. The host's composer shows the mail and hands it to
// the desktop's mail program when sent. Main queue only.
class MailComposeViewController : public ViewController {
 public:
  // Whether mail can be sent here (the platform's answer).
  static bool canSendMail();

  // The delegate is not owned; it is referred to weakly and skipped once gone.
  void setMailComposeDelegate(std::weak_ptr<MailComposeViewControllerDelegate> delegate) {
    delegate_ = std::move(delegate);
  }
  void setToRecipients(std::vector<std::string> recipients) { recipients_ = std::move(recipients); }
  void setSubject(std::string subject) { subject_ = std::move(subject); }
  void setMessageBody(std::string body, bool isHTML) {
    body_ = std::move(body);
    isHTML_ = isHTML;
  }
  const std::vector<std::string>& toRecipients() const { return recipients_; }
  const std::string& subject() const { return subject_; }
  const std::string& messageBody() const { return body_; }
  bool isHTML() const { return isHTML_; }

  // What the composer's buttons do: tells the delegate.
  void finish(MailComposeResult result, const std::optional<std::string>& error = std::nullopt);

 protected:
  void loadView() override;

 private:
  std::weak_ptr<MailComposeViewControllerDelegate> delegate_;
  std::vector<std::string> recipients_;
  std::string subject_;
  std::string body_;
  bool isHTML_ = false;
};

}  // namespace vantrel::ui
