/*
 * Drives a table of three sections whose rows are dictionaries with an icon, a title and a type
 * number. Loading builds the sections from the stored ads-page flag; while the flag is off, the
 * page also listens for the notification that lets openAdsVideo put in the longer tutorial
 * section. Cells and taps both find their row through rowAt, and a tap is then handled by the
 * row's type, not by its position. The tutorial rows send a name along with their segue, which
 * prepareForSegue hands to the video page.
 */
#include "pages/me_view_controller.h"

#include <memory>
#include <utility>
#include <vector>

#include "pages/alert_star_view.h"
#include "pages/video_view_controller.h"
#include "platform/bundle.h"
#include "platform/device.h"
#include "platform/image.h"
#include "platform/notification_center.h"
#include "platform/platform.h"
#include "platform/ui/activity_view_controller.h"
#include "platform/ui/controls.h"
#include "platform/ui/tab_container.h"
#include "shell/shell_notifications.h"
#include "store/data_manager.h"
#include "store/settings_keys.h"

namespace vantrel {

namespace {

constexpr const char* kCellIdentifier = "meCell";
constexpr const char* kVideoSegue = "enterVideoViewController";
constexpr const char* kAboutSegue = "enterAboutViewController";

// The title is looked up here, once, so a finished row holds the display text and not its key. The
// type is the number that didSelectRowAtIndexPath switches on, and a new kind of row needs a case
// there.
Value row(const char* icon, const char* titleKey, long type) {
  return Dictionary{{"icon", icon}, {"title", L(titleKey)}, {"type", std::int64_t{type}}};
}

// The browser tutorial is row 1 when the tunnel tutorial is present and row 0 when it is not, so
// its position cannot identify it.
Value tutorialSection(bool withTunnelTutorial) {
  Array section;
  if (withTunnelTutorial)
    section.push_back(row("MeListIcon05", "MEVC_NO5", MeViewController::kTunnelTutorialRow));
  section.push_back(row("MeListIcon06", "MEVC_NO6", MeViewController::kBrowserTutorialRow));
  return section;
}

// Gives an empty text when the key is absent or its value is not a string.
std::string textOf(const ValueDictionary& row, const char* key) {
  const auto it = row.find(key);
  const std::optional<std::string_view> text =
      it == row.end() ? std::nullopt : it->second.asString();
  return std::string(text.value_or(""));
}

// Reads the store at each call, so a tap follows the setting of that moment even when the table
// was built under another one.
bool adsPageOpen() {
  return DataManager::getDataWithKey(keys::kOpenAdsPage).boolValue();
}

}  // namespace

MeViewController::~MeViewController() {
  // The notification handler captures a bare pointer to this page and must not outlive it. The
  // removal also runs when loading found the flag on and registered no observer.
  platform().notificationCenter().removeObserver(this);
}

void MeViewController::viewDidLoad() {
  FirstPageController::viewDidLoad();
  navigationItem().setTitle(L("MEVC_NO0"));
  tableView_ = view().find<ui::TableView>("tableView");

  const Value first =
      Array{row("MeListIcon01", "MEVC_NO1", kRatingRow), row("MeListIcon02", "MEVC_NO2", kShareRow),
            row("MeListIcon03", "MEVC_NO3", kFeedbackRow)};
  const Value last = Array{row("MeListIcon07", "MEVC_NO7", kAboutRow)};
  const bool open = adsPageOpen();
  // The tutorial section has to stay second from the end, because openAdsVideo finds it by that
  // position.
  dataList_ = {first, tutorialSection(open), last};
  // With the flag already on, the tunnel tutorial is in the list and there is nothing left to wait
  // for.
  if (!open)
    platform().notificationCenter().addObserver(this, kOpenNotification,
                                                [this] { openAdsVideo(); });
}

void MeViewController::openAdsVideo() {
  // The notification alone is not enough: the stored flag must be on by the time it arrives, or
  // the table stays as it is.
  if (!adsPageOpen() || dataList_.size() < 3) return;
  Array list = dataList_;
  // With three sections this is index 3 - 2 = 1. The section is replaced as a whole, so a repeated
  // notification does not add a second tunnel row.
  list[list.size() - 2] = tutorialSection(true);
  dataList_ = std::move(list);
  if (ui::TableView* table = tableView_.get()) table->reloadData();
}

// Gives null for a section or row outside the list and for an element of the wrong type. The
// result points into dataList_, so it must not be kept across a change of that list.
const ValueDictionary* MeViewController::rowAt(const ui::IndexPath& indexPath) const {
  if (indexPath.section < 0 || std::size_t(indexPath.section) >= dataList_.size()) return nullptr;
  const ValueArray* section = dataList_[std::size_t(indexPath.section)].asArray();
  if (!section || indexPath.row < 0 || std::size_t(indexPath.row) >= section->size())
    return nullptr;
  return (*section)[std::size_t(indexPath.row)].asDictionary();
}

long MeViewController::numberOfSections(ui::TableView& /*tableView*/) {
  return long(dataList_.size());
}

long MeViewController::numberOfRowsInSection(ui::TableView& /*tableView*/, long section) {
  if (section < 0 || std::size_t(section) >= dataList_.size()) return 0;
  const ValueArray* rows = dataList_[std::size_t(section)].asArray();
  return rows ? long(rows->size()) : 0;
}

ui::TableViewCell& MeViewController::cellForRowAtIndexPath(ui::TableView& tableView,
                                                           const ui::IndexPath& indexPath) {
  ui::TableViewCell& cell = tableView.dequeueReusableCell(kCellIdentifier, indexPath);
  if (const ValueDictionary* shown = rowAt(indexPath)) {
    if (auto* icon = cell.viewWithTagAs<ui::ImageView>(100))
      icon->setImage(Image::named(textOf(*shown, "icon")));
    if (auto* title = cell.viewWithTagAs<ui::Label>(200)) title->setText(textOf(*shown, "title"));
  }
  return cell;
}

void MeViewController::didSelectRowAtIndexPath(ui::TableView& tableView,
                                               const ui::IndexPath& indexPath) {
  tableView.deselectRow(indexPath, true);
  const ValueDictionary* selected = rowAt(indexPath);
  if (!selected) return;
  const auto type = selected->find("type");
  switch (type == selected->end() ? -1 : type->second.integerValue()) {
    case kRatingRow:
      // The prompt goes over the whole view of the tab container and not just this page; without a
      // container the tap does nothing.
      if (ui::TabContainer* tabs = tabBarController())
        AlertStarView::openAlertStarView(tabs->view());
      break;
    case kShareRow:
      openShareSheet(tableView, indexPath);
      break;
    case kFeedbackRow:
      // The row's displayed title becomes the subject of the mail.
      enterEmailPage(textOf(*selected, "title"));
      break;
    case kTunnelTutorialRow:
      performSegue(kVideoSegue, "AdBlockName");
      break;
    case kBrowserTutorialRow:
      // The name travels as the segue's sender and reaches the video page in prepareForSegue.
      performSegue(kVideoSegue, adsPageOpen() ? "SafariBlockName" : "SafariName");
      break;
    case kAboutRow:
      performSegue(kAboutSegue, Value());
      break;
    default:
      break;
  }
}

void MeViewController::openShareSheet(ui::TableView& tableView, const ui::IndexPath& indexPath) {
  auto sheet = std::make_shared<ui::ActivityViewController>(
      std::vector<std::string>{L(adsPageOpen() ? "MEVC_NO8" : "MEVC_NO10")});
  sheet->setExcludedActivityTypes({ui::kActivityTypeAirDrop});
  // Ties the popover form of the sheet to the tapped row; when the table returns no cell, the
  // sheet is presented without an anchor.
  if (ui::TableViewCell* cell = tableView.cellForRow(indexPath))
    sheet->setPopoverSource(*cell, cell->bounds());
  present(std::move(sheet), true);
}

double MeViewController::heightForRowAtIndexPath(ui::TableView& /*tableView*/,
                                                 const ui::IndexPath& /*indexPath*/) {
  return 44;
}

double MeViewController::heightForHeaderInSection(ui::TableView& /*tableView*/, long section) {
  // The 10 of a footer and the 10 of the next header make a gap of 20 between sections, the same
  // as above the first one.
  return section == 0 ? 20 : 10;
}

double MeViewController::heightForFooterInSection(ui::TableView& /*tableView*/, long /*section*/) {
  return 10;
}

void MeViewController::prepareForSegue(ui::StoryboardSegue& segue, const Value& sender) {
  FirstPageController::prepareForSegue(segue, sender);
  // The about segue carries a null sender and has no name to pass on, so it stops here.
  if (segue.identifier != kVideoSegue || sender.isNull()) return;
  // The name is set only when the destination really is the video page and the sender is a string;
  // otherwise the page keeps the name it has.
  if (auto* video = dynamic_cast<VideoViewController*>(segue.destination.get()))
    if (const std::optional<std::string_view> name = sender.asString())
      video->setName(std::string(*name));
}

// Builds HTML: the leading breaks leave empty lines above the details for the user's own words.
std::string MeViewController::feedbackBody(const std::string& model,
                                           const std::string& systemVersion,
                                           const std::string& appVersion) {
  return "<br><br><br>AppName:Vantrel Pro<br>Device: " + model + "<br>iOS: " + systemVersion +
         "<br>Version: " + appVersion;
}

void MeViewController::enterEmailPage(const std::string& subject) {
  auto composer = std::make_shared<ui::MailComposeViewController>();
  // shared_from_this returns a pointer to a base type, hence the cast; the page itself must be
  // owned by a shared pointer.
  composer->setMailComposeDelegate(std::static_pointer_cast<MeViewController>(shared_from_this()));
  // On a device that cannot send mail the composer is dropped unshown and the user gets no
  // message.
  if (!ui::MailComposeViewController::canSendMail()) return;
  composer->setToRecipients({platform().config().supportMail});
  composer->setSubject(subject);
  composer->setMessageBody(feedbackBody(DataManager::model(), platform().device().systemVersion(),
                                        DataManager::appVersion()),
                           true);
  present(std::move(composer), true);
}

void MeViewController::mailComposeController(ui::MailComposeViewController& controller,
                                             ui::MailComposeResult /*result*/,
                                             const std::optional<std::string>& /*error*/) {
  // Closes the composer whatever the outcome; neither the result nor the error is looked at.
  controller.dismiss(true);
}

}  // namespace vantrel
