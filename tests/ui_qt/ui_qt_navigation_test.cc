// The main description, the containers, presentation and the lifecycle on the Qt host.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>
#include <algorithm>

#include "platform/host/qt/screen_dump.h"
#include "platform/host/qt/view_base.h"
#include "platform/host/qt/window.h"
#include "ui_qt/fixture_page.h"

namespace vantrel::testing {
namespace {

// Casts across from the platform's view to the Qt side of the same object. Gives null for a null
// view and for one that has no Qt side.
QWidget* widgetOf(ui::View* view) {
  auto* base = dynamic_cast<qt::ViewBase*>(view);
  return base ? base->widget() : nullptr;
}

// Looks through the whole widget tree by object name, and null means no such button. Hidden
// buttons are found too, so a test that cares whether the button shows must ask isVisible().
QAbstractButton* buttonNamed(QtTestPlatform& platform, const char* name) {
  return platform.qtUi.window()->widget()->findChild<QAbstractButton*>(name);
}

// Takes a new dump on each call and matches part of a line, so `text` need not be a whole line,
// and a short text can match more than was meant.
bool dumpHas(QtTestPlatform& platform, const std::string& text) {
  const std::vector<std::string> lines = qt::dumpScreen(platform.qtUi);
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// Starts each test from the launched main description. `platform` is declared first so that it is
// destroyed last, after the window held by `delegate` and after `scoped`, which both depend on it.
// `tabs` is a plain pointer to the window's root and is good only while that root stays.
class QtUiLaunched : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ui::launchApplication(platform.qtUi, delegate, "Main"));
    tabs = dynamic_cast<ui::TabContainer*>(delegate.window->rootViewController());
    ASSERT_NE(tabs, nullptr);
    // Launching has already written the first page's lifecycle to the log; cleared here, the log
    // holds just what the test itself causes.
    platform.log->clear();
  }
  // Null when the tab's child is not a navigation stack, as with the third tab; at() throws for an
  // index past the last child.
  ui::NavigationController* stack(std::size_t index) {
    return dynamic_cast<ui::NavigationController*>(tabs->viewControllers().at(index).get());
  }
  // Counts in the order the registry made the pages, not by what is on screen: 0 to 2 are the
  // pages of the three tabs, and segues add more from 3. The lock is released on return, so the
  // pointer does not keep the page alive, and it is null once the page has gone.
  FixturePage* page(std::size_t index) { return platform.made.at(index).lock().get(); }

  FixturePlatform platform;
  ScopedPlatform scoped{platform};
  ui::ApplicationDelegate delegate;
  ui::TabContainer* tabs = nullptr;
};

TEST_F(QtUiLaunched, MainDescriptionMakesTabsOfNavigationStacksAndLoadsOnlyTheShownPage) {
  ASSERT_EQ(tabs->viewControllers().size(), 3u);
  ASSERT_NE(stack(0), nullptr);
  ASSERT_NE(stack(1), nullptr);
  EXPECT_EQ(stack(2), nullptr) << "navigation false: the page itself";
  EXPECT_EQ(stack(0)->topViewController(), page(0));
  EXPECT_EQ(page(2)->layoutName(), "DetailPage");
  const std::vector<ui::TabBarItem*> items = tabs->tabBar().items();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0]->title(), "One");
  EXPECT_EQ(items[2]->title(), "Three");
  EXPECT_EQ(items[0]->image().name, "TabIcon01");
  EXPECT_EQ(items[0]->selectedImage().name, "TabIcon01Sel");
  EXPECT_EQ(tabs->selectedIndex(), 0);
  EXPECT_TRUE(page(0)->isViewLoaded());
  // The second page exists from launch, as its tab needs an item, but its view waits until the tab
  // is chosen.
  EXPECT_FALSE(page(1)->isViewLoaded());
  EXPECT_TRUE(page(0)->view().isInWindow());
  EXPECT_TRUE(page(0)->isAppearing());
  EXPECT_TRUE(dumpHas(platform, "TabBarItem 0 \"One\" selected"));
}

TEST_F(QtUiLaunched, SelectingATabMovesAppearanceAndTheWindow) {
  // The new page loads before the old one is told anything, and then the two take turns: both
  // "will" events come before both "did" events.
  tabs->setSelectedIndex(1);
  EXPECT_EQ(*platform.log,
            (std::vector<std::string>{"detail1.viewDidLoad", "page0.viewWillDisappear",
                                      "detail1.viewWillAppear", "page0.viewDidDisappear",
                                      "detail1.viewDidAppear"}));
  EXPECT_FALSE(page(0)->view().isInWindow());
  EXPECT_TRUE(page(1)->view().isInWindow());
  EXPECT_TRUE(dumpHas(platform, "TabBarItem 1 \"Two\" selected"));
  // Only 0 to 2 are tabs here, so 7 must leave the selection as it was.
  tabs->setSelectedIndex(7);
  EXPECT_EQ(tabs->selectedIndex(), 1);
}

TEST_F(QtUiLaunched, ReplacingChildrenKeepsTheSelectedChildSelected) {
  // A copy of the shared pointers, which keeps the first child alive while the container does not
  // hold it.
  std::vector<std::shared_ptr<ui::ViewController>> children = tabs->viewControllers();
  std::shared_ptr<ui::ViewController> first = children[0];
  // The selected first child set aside: the selection stays at index 0, now the second child.
  tabs->setViewControllers({children[1], children[2]});
  EXPECT_EQ(tabs->selectedViewController(), children[1].get());
  EXPECT_EQ(tabs->tabBar().items().size(), 2u);
  EXPECT_EQ(first->parentViewController(), nullptr);
  EXPECT_FALSE(page(0)->isAppearing());
  // Put back first, it leaves the selected child selected.
  tabs->setViewControllers({first, children[1], children[2]});
  // The selection follows the child and not the index: children[1] was at 0 and is now at 1,
  // behind the child put in front of it.
  EXPECT_EQ(tabs->selectedIndex(), 1);
  // Compared by address: the bar shows the controller's own item, not a copy.
  EXPECT_EQ(tabs->tabBar().items()[0], &first->tabBarItem());
  EXPECT_EQ(page(0)->tabBarController(), tabs);
  platform.pump();
}

TEST_F(QtUiLaunched, HiddenTabBarGivesItsSpaceToTheContent) {
  ui::View& content = stack(0)->view();
  // The tab bar takes 49 of the window's 667, which leaves 618 for the content.
  EXPECT_EQ(content.frame().height, 667 - 49);
  tabs->tabBar().setHidden(true);
  EXPECT_EQ(content.frame().height, 667);
  tabs->tabBar().setHidden(false);
  EXPECT_EQ(content.frame().height, 667 - 49);
}

TEST_F(QtUiLaunched, AViewAddedOverTheTabContainerStaysOverItsTabs) {
  ui::View& container = tabs->view();
  // The guide is a third child of the container's view, beside the content and the tab bar. Each
  // of the steps below makes the container swap or lay out its own two, which must not bring them
  // in front of the guide.
  ui::View& guide = container.addSubview(platform.qtUi.makeView());
  guide.setFrame(container.bounds());
  tabs->setSelectedIndex(1);
  tabs->tabBar().setHidden(true);
  tabs->tabBar().setHidden(false);
  stack(1)->navigationBar().setBarTintColor(kThemeBlue);
  // Listed from back to front.
  const std::vector<ui::View*> order = container.subviews();
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[0], &stack(1)->view()) << "the content at the back";
  EXPECT_EQ(order[1], &tabs->tabBar());
  EXPECT_EQ(order[2], &guide) << "the added view in front";
  EXPECT_TRUE(guide.isInWindow());
}

TEST_F(QtUiLaunched, SegueMakesANewDestinationEachTimeAndBackPopsIt) {
  FixturePage& source = *page(0);
  source.performSegue("enterDetailPage", Value("SafariName"));
  ASSERT_EQ(source.prepared.size(), 1u);
  EXPECT_EQ(source.prepared[0].second, Value("SafariName"));
  // The launch made pages 0 to 2, so the destination is number 3. The segue is prepared before the
  // destination's view loads, which lets the source hand values over before viewDidLoad runs.
  EXPECT_EQ(*platform.log, (std::vector<std::string>{
                               "page0.prepareForSegue enterDetailPage", "detail3.viewDidLoad",
                               "page0.viewWillDisappear", "detail3.viewWillAppear",
                               "page0.viewDidDisappear", "detail3.viewDidAppear"}));
  EXPECT_EQ(stack(0)->viewControllers().size(), 2u);
  EXPECT_EQ(stack(0)->topViewController(), source.lastDestination);
  EXPECT_TRUE(dumpHas(platform, "Label \"Detail\" name=detailLabel"));

  // The bar's standard back button pops; the page goes at the end of the task.
  std::weak_ptr<FixturePage> pushed = platform.made.back();
  QAbstractButton* back = buttonNamed(platform, "backButton");
  ASSERT_NE(back, nullptr);
  ASSERT_TRUE(back->isVisible());
  back->click();
  // The stack shrinks at once, while the page object lives until the loop runs. A handler that is
  // still running on the popped page therefore does not lose it.
  EXPECT_EQ(stack(0)->viewControllers().size(), 1u);
  EXPECT_FALSE(pushed.expired());
  platform.pump();
  EXPECT_TRUE(pushed.expired());
  EXPECT_FALSE(back->isVisible()) << "the root page has no back button";

  source.performSegue("enterDetailPage", Value());
  EXPECT_NE(platform.made.back().lock().get(), nullptr);
  EXPECT_TRUE(source.prepared.back().second.isNull());
  // Three pages from the launch and two destinations make 5; the first destination has expired,
  // but its entry still counts.
  EXPECT_EQ(platform.made.size(), 5u) << "a new destination each time";
  // An identifier that the page does not have changes nothing: the stack keeps the root and the
  // second destination.
  source.performSegue("noSuchSegue", Value());
  EXPECT_EQ(stack(0)->viewControllers().size(), 2u);
}

TEST_F(QtUiLaunched, ALeftItemShowsItsCustomViewInTheBarWhileItsPageIsOnTop) {
  FixturePage& source = *page(0);
  source.performSegue("enterDetailPage", Value());
  auto* detail = dynamic_cast<FixturePage*>(stack(0)->topViewController());
  std::unique_ptr<ui::Button> button = platform.qtUi.makeButton(ui::ButtonType::Custom);
  button->setFrame({0, 0, 10, 19});
  // Taken before the button is moved into its item. The move passes on the ownership and leaves
  // the button at the same address, so the reference stays good.
  ui::Button& left = *button;
  detail->navigationItem().setTitle("Detail title");
  detail->navigationItem().setLeftBarButtonItem(
      std::make_unique<ui::BarButtonItem>(std::move(button)));
  EXPECT_TRUE(left.isInWindow());
  EXPECT_EQ(left.superview(), &stack(0)->navigationBar());
  // The bar sets the place and keeps the size: the button was given at 0, 0 and ends at 16, 12.
  // With a height of 19 in a bar of 44 that leaves 12 above it and 13 below.
  EXPECT_EQ(left.frame(), (ui::Rect{16, 12, 10, 19}));
  EXPECT_FALSE(buttonNamed(platform, "backButton")->isVisible());
  EXPECT_EQ(left.objectName(), "leftBarButton") << "named for the headless driver";
  EXPECT_TRUE(dumpHas(platform, "NavigationBar \"Detail title\""));
  stack(0)->popViewControllerAnimated(true);
  // Read before the pump, since the button belongs to the popped page's item and goes with that
  // page when the loop runs.
  EXPECT_FALSE(left.isInWindow());
  platform.pump();
}

TEST_F(QtUiLaunched, ATitleTooLongForTheBarEndsInAnEllipsis) {
  auto* title = platform.qtUi.window()->widget()->findChild<QLabel*>("navigationTitle");
  ASSERT_NE(title, nullptr);
  const std::string longTitle =
      "A title much longer than the bar between its left and right items could ever hold";
  for (const std::string& given : {std::string("Short"), longTitle}) {
    page(0)->navigationItem().setTitle(given);
    platform.pump();
    title->grab();  // drawn, as a shot draws it: the title is elided when it is drawn
    const QString shown = title->text();
    EXPECT_FALSE(shown.isEmpty()) << given;
    // Measured with the label's own font: the text on screen must fit the width the label was
    // given.
    EXPECT_LE(title->fontMetrics().horizontalAdvance(shown), title->width()) << given;
    // 0x2026 is the ellipsis character. The comparison works both ways: the long title must end in
    // it and "Short" must not.
    EXPECT_EQ(shown.endsWith(QChar(0x2026)), given == longTitle) << shown.toStdString();
    EXPECT_TRUE(dumpHas(platform, "NavigationBar \"" + given + "\"")) << "the dump has it whole";
  }
}

TEST_F(QtUiLaunched, BarSubviewsUnderTheBarAreDrawnAndItsFrameStaysTheBars) {
  ui::NavigationBar& bar = stack(0)->navigationBar();
  EXPECT_EQ(bar.frame(), (ui::Rect{0, 20, 375, 44}));
  ui::View& line = bar.addSubview(platform.qtUi.makeView());
  // Starts at y 44 in the bar's own coordinates, just past its lower edge, so it would be cut off
  // if the bar's widget drew nothing below its frame.
  line.setFrame({0, bar.frame().height, bar.frame().width, 1});
  line.setBackgroundColor(kThemeBlue);
  EXPECT_TRUE(line.isInWindow());
  // The line covers y 44 up to 45, so the point at 44 lies in the mask and the one at 50 does not.
  // A widget gets no mouse events outside its mask.
  EXPECT_TRUE(widgetOf(&bar)->mask().contains(QPoint(100, 44))) << "the line's strip is drawn";
  EXPECT_FALSE(widgetOf(&bar)->mask().contains(QPoint(100, 50))) << "the rest lets touches through";
}

TEST_F(QtUiLaunched, ChoosingAnAlertActionDismissesTheAlertThenRunsItsHandler) {
  FixturePage& source = *page(0);
  std::vector<std::string> ran;
  auto alert = std::make_shared<ui::AlertController>("Update", "a;\nb");
  // Notes what the page presents at the moment the handler runs, so the entry "now" proves that
  // the alert had already been dismissed.
  alert->addAction({"Now", ui::AlertActionStyle::Default, [&] {
                      ran.push_back(source.presentedViewController() ? "still presented" : "now");
                    }});
  alert->addAction({"Later", ui::AlertActionStyle::Cancel, {}});
  alert->addAction({"Never", ui::AlertActionStyle::Destructive, [&] { ran.push_back("never"); }});
  std::weak_ptr<ui::AlertController> shown = alert;
  source.present(alert, true);
  // Presented while the first alert is still up, so it must not show.
  source.present(std::make_shared<ui::AlertController>("Second", ""), true);
  // Gives up the test's own reference; from here `shown` expires as soon as the UI lets go of the
  // alert.
  alert.reset();
  // The dump writes the line break in the message as a backslash and an n, which keeps the alert
  // on one line of the dump.
  EXPECT_TRUE(dumpHas(platform, "Alert \"Update\" \"a;\\nb\""));
  EXPECT_TRUE(dumpHas(platform, "AlertAction \"Later\" cancel"));
  EXPECT_TRUE(dumpHas(platform, "AlertAction \"Never\" destructive"));
  EXPECT_FALSE(dumpHas(platform, "Second")) << "one alert at a time";

  QAbstractButton* now = buttonNamed(platform, "alertAction0");
  ASSERT_NE(now, nullptr);
  now->click();
  EXPECT_EQ(ran, std::vector<std::string>{"now"});
  EXPECT_FALSE(dumpHas(platform, "Alert "));
  platform.pump();
  EXPECT_TRUE(shown.expired());

  auto second = std::make_shared<ui::AlertController>("Forced", "");
  second->addAction({"Update", ui::AlertActionStyle::Default, [&] { ran.push_back("update"); }});
  source.present(second, true);
  // Actions are chosen by title. This alert has no "Cancel", so the call returns false and the
  // alert stays up for the next choice.
  EXPECT_FALSE(second->chooseAction("Cancel"));
  EXPECT_TRUE(second->chooseAction("Update"));
  EXPECT_FALSE(second->chooseAction("Update")) << "an alert's action is chosen once";
  EXPECT_EQ(ran.back(), "update");
  EXPECT_EQ(source.presentedViewController(), nullptr);
}

// As on the phone: of two actions side by side the cancel action is the left one; in a column
// it is the last, whatever order the actions were added in.
TEST_F(QtUiLaunched, AlertPlacesItsCancelActionWhereThePhoneDoes) {
  FixturePage& source = *page(0);
  auto pair = std::make_shared<ui::AlertController>("Update", "");
  pair->addAction({"Now", ui::AlertActionStyle::Default, {}});
  pair->addAction({"Later", ui::AlertActionStyle::Cancel, {}});
  source.present(pair, false);
  // The buttons are numbered in the order the actions were added, wherever they are placed: here 0
  // is "Now", although it stands on the right.
  QAbstractButton* now = buttonNamed(platform, "alertAction0");
  QAbstractButton* later = buttonNamed(platform, "alertAction1");
  ASSERT_TRUE(now && later);
  EXPECT_EQ(later->geometry().y(), now->geometry().y());
  EXPECT_LT(later->geometry().x(), now->geometry().x()) << "cancel on the left";
  ASSERT_TRUE(pair->chooseAction("Later"));
  platform.pump();

  auto column = std::make_shared<ui::AlertController>("Update", "");
  // Cancel is added first this time, so its place at the bottom cannot come from the order of
  // adding.
  column->addAction({"Later", ui::AlertActionStyle::Cancel, {}});
  column->addAction({"Now", ui::AlertActionStyle::Default, {}});
  column->addAction({"Never", ui::AlertActionStyle::Destructive, {}});
  source.present(column, false);
  later = buttonNamed(platform, "alertAction0");
  now = buttonNamed(platform, "alertAction1");
  QAbstractButton* never = buttonNamed(platform, "alertAction2");
  ASSERT_TRUE(later && now && never);
  EXPECT_LT(now->geometry().y(), never->geometry().y()) << "the others in their order";
  EXPECT_LT(never->geometry().y(), later->geometry().y()) << "cancel at the bottom";
}

// Keeps each result and closes the composer from within the callback, so the composer must bear
// being dismissed while it is still telling its delegate.
class MailRecorder : public ui::MailComposeViewControllerDelegate {
 public:
  void mailComposeController(ui::MailComposeViewController& composer, ui::MailComposeResult result,
                             const std::optional<std::string>&) override {
    results.push_back(result);
    composer.dismiss(true);
  }
  std::vector<ui::MailComposeResult> results;
};

TEST_F(QtUiLaunched, MailComposerShowsTheMailAndTellsItsDelegateHowItEnded) {
  // The order matters: the loop ends with true, which leaves mail enabled for the cases below.
  for (bool can : {false, true}) {
    platform.qtUi.setCanSendMail(can);
    EXPECT_EQ(ui::MailComposeViewController::canSendMail(), can);
  }
  // The address expected when the mail is sent untouched. Each <br> of the body becomes a line
  // break, written %0D%0A, and the colon and the space are escaped as %3A and %20.
  const std::string mailto =
      "mailto:support@vantrel.example?subject=Feedback&body=%0D%0ADevice%3A%20x86_64%0D%0AiOS%3A%"
      "2011.4";
  // The edited case checks the escaping of typed text: "&" becomes %26 and "+" becomes %2B, as
  // both could be misread in a query, the line break becomes %0D%0A, and the space after the comma
  // between the recipients is dropped.
  const struct {
    const char* name;
    std::vector<std::pair<const char*, const char*>> typed;  // field, text
    bool unopenable;
    const char* button;
    ui::MailComposeResult result;
    std::string opened;  // "" when nothing is opened
  } cases[] = {
      {"sent as given", {}, false, "mailSend", ui::MailComposeResult::Sent, mailto},
      {"sent as edited",
       {{"mailTo", "a@example.org, b@example.org"},
        {"mailSubject", "Hi & bye"},
        {"mailBody", "Line 1\nLine 2+3"}},
       false,
       "mailSend",
       ui::MailComposeResult::Sent,
       "mailto:a@example.org,b@example.org?subject=Hi%20%26%20bye&body=Line%201%0D%0ALine%202%2B3"},
      {"no mail program", {}, true, "mailSend", ui::MailComposeResult::Failed, ""},
      {"cancelled",
       {{"mailSubject", "changed"}},
       false,
       "mailCancel",
       ui::MailComposeResult::Cancelled,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one platform, so what was opened or refused in the case before is cleared.
    platform.app.opened.clear();
    platform.app.unopenable.clear();
    // Only this exact address is refused, so it works for a case that leaves the fields as given;
    // an edited mail has another address.
    if (c.unopenable) platform.app.unopenable.insert(mailto);
    auto recorder = std::make_shared<MailRecorder>();
    auto composer = std::make_shared<ui::MailComposeViewController>();
    composer->setMailComposeDelegate(recorder);
    composer->setToRecipients({"support@vantrel.example"});
    composer->setSubject("Feedback");
    composer->setMessageBody("<br>Device: x86_64<br>iOS: 11.4", true);
    page(0)->present(composer, true);
    platform.pump();
    EXPECT_TRUE(dumpHas(platform, "MailField \"To\" \"support@vantrel.example\" name=mailTo"));
    EXPECT_TRUE(dumpHas(platform, "MailField \"Subject\" \"Feedback\" name=mailSubject"));
    EXPECT_TRUE(
        dumpHas(platform, "MailBody html=\"<br>Device: x86_64<br>iOS: 11.4\" name=mailBody"))
        << "the body exactly as given";
    EXPECT_TRUE(dumpHas(platform, "Label \"Feedback\" name=mailTitle"));
    auto* window = platform.qtUi.window()->widget();
    for (const auto& [field, text] : c.typed) {
      // The type is part of the search, so a name finds either the one-line field or the text
      // area, and the other lookup gives null and is skipped.
      if (auto* line = window->findChild<QLineEdit*>(field)) line->setText(text);
      if (auto* area = window->findChild<QTextEdit*>(field)) {
        area->setPlainText(text);
        // Marks the document as edited, as typing would; setPlainText() alone leaves it
        // unmodified.
        area->document()->setModified(true);
      }
    }
    buttonNamed(platform, c.button)->click();
    // Compares the whole list, so a delegate that is told twice fails as well.
    EXPECT_EQ(recorder->results, std::vector<ui::MailComposeResult>{c.result});
    EXPECT_EQ(page(0)->presentedViewController(), nullptr);
    if (c.opened.empty()) {
      EXPECT_TRUE(platform.app.opened.empty());
    } else {
      ASSERT_EQ(platform.app.opened.size(), 1u);
      EXPECT_EQ(platform.app.opened[0].url, c.opened);
    }
    platform.pump();
  }
}

TEST_F(QtUiLaunched, StatusBarInkFollowsTheScreenUnderIt) {
  auto* status = dynamic_cast<qt::StatusBarWidget*>(
      platform.qtUi.window()->widget()->findChild<QWidget*>("statusBar"));
  ASSERT_NE(status, nullptr);
  // Pumps so that pending changes take effect, then grab() paints the status bar at once, and the
  // ink is read after that painting.
  const auto inkNow = [&] {
    platform.pump();
    status->grab();
    return status->ink();
  };
  stack(0)->navigationBar().setBarTintColor(kThemeBlue);
  EXPECT_EQ(inkNow(), QColor(Qt::white)) << "over the dark bar";

  // A presented screen with a light background of its own (the mail composer), then a dimmed
  // alert over it: the ink follows the screen, and the see-through layer keeps it.
  page(0)->present(std::make_shared<ui::MailComposeViewController>(), false);
  EXPECT_EQ(inkNow(), QColor(Qt::black)) << "over the light composer";
  // Presented from the composer, because the page itself is already presenting something.
  page(0)->presentedViewController()->present(std::make_shared<ui::AlertController>("A", ""),
                                              false);
  EXPECT_EQ(inkNow(), QColor(Qt::black)) << "the dimmed alert keeps the composer's ink";
  // Called on the page at the bottom, this takes away the composer together with the alert above
  // it.
  page(0)->dismiss(false);
  EXPECT_EQ(inkNow(), QColor(Qt::white)) << "back over the dark bar";
}

TEST_F(QtUiLaunched, MailComposerWithoutRecipientsCannotSend) {
  auto composer = std::make_shared<ui::MailComposeViewController>();
  // An empty subject gives the composer the title "New Message" in place of the subject.
  composer->setSubject("");
  page(0)->present(composer, true);
  platform.pump();
  EXPECT_TRUE(dumpHas(platform, "Label \"New Message\" name=mailTitle"));
  EXPECT_FALSE(buttonNamed(platform, "mailSend")->isEnabled());
  // The button follows the field as it changes: it is enabled with no pump in between.
  platform.qtUi.window()->widget()->findChild<QLineEdit*>("mailTo")->setText("x@example.org");
  EXPECT_TRUE(buttonNamed(platform, "mailSend")->isEnabled());
  page(0)->dismiss(false);
  platform.pump();
}

TEST_F(QtUiLaunched, ShareSheetCopiesItsTextAndCloses) {
  auto sheet =
      std::make_shared<ui::ActivityViewController>(std::vector<std::string>{"Try Vantrel"});
  sheet->setExcludedActivityTypes({ui::kActivityTypeAirDrop});
  sheet->setPopoverSource(page(0)->view(), page(0)->view().bounds());
  page(0)->present(sheet, true);
  EXPECT_TRUE(dumpHas(platform, "Label \"Try Vantrel\" name=shareText"));
  // One click does both: the text is on the clipboard and the sheet is dismissed before the loop
  // runs again.
  buttonNamed(platform, "shareCopy")->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "Try Vantrel");
  EXPECT_EQ(page(0)->presentedViewController(), nullptr);
  platform.pump();
}

// Sets its first child aside as it loads, as the application's tab container may.
class WithholdingTabs : public ui::TabContainer {
 public:
  // Replaces the children while the container is still loading, before any child has been shown.
  // Needs at least one child, as front() and begin() + 1 have no meaning on an empty list.
  void viewDidLoad() override {
    std::vector<std::shared_ptr<ui::ViewController>> children = viewControllers();
    withheld = children.front();
    setViewControllers({children.begin() + 1, children.end()});
  }
  // Holds the child that was set aside, which the container no longer owns, so that it can be put
  // back.
  std::shared_ptr<ui::ViewController> withheld;
};

TEST(QtUiWithholding, AChildSetAsideWhileTheContainerLoadsIsNeverLoaded) {
  FixturePlatform platform;
  ScopedPlatform scoped(platform);
  // Takes the place of the plain TabContainer that FixturePlatform registered under this name, so
  // it must come before the launch that asks for it.
  platform.qtUi.controllers().add<WithholdingTabs>("FixtureTabs");
  ui::ApplicationDelegate delegate;
  ASSERT_TRUE(ui::launchApplication(platform.qtUi, delegate, "Main"));
  auto* tabs = dynamic_cast<WithholdingTabs*>(delegate.window->rootViewController());
  ASSERT_NE(tabs, nullptr);
  FixturePage* first = platform.made.at(0).lock().get();
  // Two separate checks: the page inside the first tab, and the tab's own child, which is the
  // navigation stack around that page.
  EXPECT_FALSE(first->isViewLoaded());
  EXPECT_FALSE(tabs->withheld->isViewLoaded());
  EXPECT_TRUE(platform.made.at(1).lock()->isViewLoaded()) << "the tab shown instead";

  std::vector<std::shared_ptr<ui::ViewController>> children = tabs->viewControllers();
  // Back in front, the child moves the selected one from index 0 to 1, so it is not itself
  // selected until index 0 is set below.
  children.insert(children.begin(), tabs->withheld);
  tabs->setViewControllers(children);
  EXPECT_FALSE(first->isViewLoaded()) << "put back but not chosen: still not loaded";
  tabs->setSelectedIndex(0);
  EXPECT_TRUE(first->isViewLoaded());
  EXPECT_TRUE(first->view().isInWindow());
}

TEST(QtUiLifecycle, WindowStateChangesPostTheApplicationNotificationsOnce) {
  // Each case runs its steps in order from an active window and compares everything posted. Going
  // to the background from active posts the resigning first, and a step that changes nothing posts
  // nothing. Becoming active is not observed, so it is missing from "back to the foreground".
  const struct {
    const char* name;
    std::vector<const char*> steps;
    std::vector<std::string> posted;
  } cases[] = {
      {"resign", {"resign"}, {kWillResignActiveNotification}},
      {"resign twice", {"resign", "resign"}, {kWillResignActiveNotification}},
      {"background from active",
       {"background"},
       {kWillResignActiveNotification, kDidEnterBackgroundNotification}},
      {"back to the foreground",
       {"background", "active"},
       {kWillResignActiveNotification, kDidEnterBackgroundNotification,
        kWillEnterForegroundNotification}},
      {"active while active", {"active"}, {}},
      {"foreground while inactive", {"resign", "foreground"}, {kWillResignActiveNotification}},
  };
  for (const auto& c : cases) {
    // A new platform for each case, so that no state or observer carries over.
    QtTestPlatform platform(fixtureResources());
    ScopedPlatform scoped(platform);
    std::vector<std::string> posted;
    // The address of `posted` identifies the observer, and the same address removes all three
    // registrations at the end of the case.
    for (const char* name : {kWillResignActiveNotification, kDidEnterBackgroundNotification,
                             kWillEnterForegroundNotification})
      platform.notifications.addObserver(&posted, name,
                                         [&posted, name] { posted.push_back(name); });
    std::unique_ptr<ui::Window> window = platform.qtUi.makeWindow();
    window->makeKeyAndVisible();
    qt::LifecycleTracker& lifecycle = platform.qtUi.window()->lifecycle();
    for (const std::string step : c.steps) {
      if (step == "resign") lifecycle.resign();
      if (step == "background") lifecycle.enterBackground();
      if (step == "foreground") lifecycle.enterForeground();
      if (step == "active") lifecycle.becomeActive();
    }
    EXPECT_EQ(posted, c.posted) << c.name;
    // `posted` is destroyed before `platform`, whose destructor still runs pending work, so the
    // observers that write to it must go first.
    platform.notifications.removeObserver(&posted);
  }
}

TEST(QtUiLifecycle, MinimisingTheWindowSendsTheApplicationToTheBackground) {
  // QtTestPlatform would do this in its constructor, but this test builds the UI by hand and must
  // have the application before any widget.
  ensureQtApplication();
  TestPlatform platform;
  ScopedPlatform scoped(platform);
  qt::QtUiOptions options;
  options.resources = fixtureResources();
  // The reason for building the UI by hand: QtTestPlatform sets this to true, and here the real
  // window's state must drive the lifecycle.
  options.headless = false;
  qt::QtUi ui(platform.loop.mainQueue(), platform.loop, options);
  std::vector<ui::LifecycleEvent> events;
  ui.setLifecycleHandler([&](ui::LifecycleEvent event) { events.push_back(event); });
  std::unique_ptr<ui::Window> window = ui.makeWindow();
  window->makeKeyAndVisible();
  QWidget* screen = ui.window()->widget();
  screen->setWindowState(Qt::WindowMinimized);
  screen->setWindowState(Qt::WindowNoState);
  // At least three, since restoring the window may also make it active and add an event. The
  // assertion stops the test before the indexing below if there are fewer.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[0], ui::LifecycleEvent::WillResignActive);
  EXPECT_EQ(events[1], ui::LifecycleEvent::DidEnterBackground);
  EXPECT_EQ(events[2], ui::LifecycleEvent::WillEnterForeground);
}

}  // namespace
}  // namespace vantrel::testing
