#pragma once

#include <optional>
#include <string>

#include "platform/ui/mail_compose.h"
#include "platform/ui/table_view.h"
#include "platform/value.h"
#include "shell/first_page_controller.h"

namespace vantrel {

// The settings menu, a tab page: rating, sharing, feedback mail, the two tutorial videos and the
// about page, in three sections. Main queue only.
//
// Section 1 holds the tunnel tutorial row only while the tunnel blocker page is switched on
// ("OpenAdsPage"): when the switch was off at load the page observes "OpenNotification" and adds
// the row once the switch reads true, for the rest of its life. Each row is a dictionary with
// "icon", "title" (looked up when the row is built) and "type" (the action code below).
class MeViewController : public FirstPageController,
                         public ui::TableViewDataSource,
                         public ui::TableViewDelegate,
                         public ui::MailComposeViewControllerDelegate {
 public:
  // Row types.
  static constexpr long kRatingRow = 0;
  static constexpr long kShareRow = 1;
  static constexpr long kFeedbackRow = 2;
  static constexpr long kTunnelTutorialRow = 20;
  static constexpr long kBrowserTutorialRow = 21;
  static constexpr long kAboutRow = 30;

  ~MeViewController() override;

  void viewDidLoad() override;
  // "OpenNotification": section 1 gets the tunnel tutorial row when the switch now reads true.
  void openAdsVideo();

  long numberOfSections(ui::TableView& tableView) override;
  long numberOfRowsInSection(ui::TableView& tableView, long section) override;
  ui::TableViewCell& cellForRowAtIndexPath(ui::TableView& tableView,
                                           const ui::IndexPath& indexPath) override;
  void didSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
  double heightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
  double heightForHeaderInSection(ui::TableView& tableView, long section) override;
  double heightForFooterInSection(ui::TableView& tableView, long section) override;

  // Sets the video page's `name` to the sender of "enterVideoViewController".
  void prepareForSegue(ui::StoryboardSegue& segue, const Value& sender) override;

  // Presents the mail composer addressed to the support address with `subject` and the device
  // details as its HTML body; nothing when the device cannot send mail.
  void enterEmailPage(const std::string& subject);
  // Dismisses the composer whatever the outcome.
  void mailComposeController(ui::MailComposeViewController& controller,
                             ui::MailComposeResult result,
                             const std::optional<std::string>& error) override;

  // The feedback mail's HTML body for the device model, system version and application version,
  // put into the format as they are.
  static std::string feedbackBody(const std::string& model, const std::string& systemVersion,
                                  const std::string& appVersion);

  const Array& dataList() const { return dataList_; }

 private:
  const ValueDictionary* rowAt(const ui::IndexPath& indexPath) const;
  void openShareSheet(ui::TableView& tableView, const ui::IndexPath& indexPath);

  Array dataList_;
  ui::Weak<ui::TableView> tableView_;
};

}  // namespace vantrel
