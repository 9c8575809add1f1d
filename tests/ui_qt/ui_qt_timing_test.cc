// What runs on the platform clock in the Qt host: the progress indicator, animations, the toast,
// and the web view's asynchronous loads.
#include <gtest/gtest.h>

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextList>
#include <optional>

#include "platform/host/qt/overlays.h"
#include "platform/host/qt/view_base.h"
#include "platform/host/qt/web_view.h"
#include "ui_qt/fixture_page.h"

namespace vantrel::testing {
namespace {

// Gives null for a view that is not of the Qt host, and for a null view, since a pointer
// dynamic_cast lets null through.
QWidget* widgetOf(ui::View* view) {
  auto* base = dynamic_cast<qt::ViewBase*>(view);
  return base ? base->widget() : nullptr;
}

// Looks at direct children only and keeps the order of children(), so an indicator shown later
// comes later: with two shown, index 1 is the topmost.
std::vector<qt::ProgressWidget*> indicators(ui::View& view) {
  std::vector<qt::ProgressWidget*> found;
  for (QObject* child : widgetOf(&view)->children())
    if (auto* indicator = dynamic_cast<qt::ProgressWidget*>(child)) found.push_back(indicator);
  return found;
}

// A widget without an opacity effect counts as fully opaque, so a finished fade reads 1.0 whether
// the effect was taken off or left at its end value.
double opacity(QWidget* widget) {
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
  return effect ? effect->opacity() : 1.0;
}

// Member order matters: the platform is built first, then installed, then the page that uses it.
// Destruction runs the other way, so the page goes while its platform is still installed.
class QtUiTiming : public ::testing::Test {
 protected:
  void SetUp() override {
    page.setLayoutName("DetailPage");
    page.view().setFrame({0, 64, 375, 554});
  }
  FixturePlatform platform;
  ScopedPlatform scoped{platform};
  FixturePage page;
};

TEST_F(QtUiTiming, ProgressIndicatorCoversTheViewFadesInAndGoesOnceHidden) {
  platform.qtUi.showProgressIndicator(page.view(), "Please wait", true);
  ASSERT_EQ(indicators(page.view()).size(), 1u);
  // A QPointer turns null when its widget is destroyed, which lets the test watch the removal
  // without owning the indicator.
  QPointer<qt::ProgressWidget> indicator = indicators(page.view())[0];
  // rect() starts at 0,0 although the page's frame starts at y 64, so the indicator has to be
  // placed in the page's own coordinates.
  EXPECT_EQ(indicator->geometry(), widgetOf(&page.view())->rect());
  EXPECT_EQ(indicator->label, "Please wait");
  EXPECT_LT(opacity(indicator), 0.1);
  // The fade is sampled near its middle, at 0.15 s, where opacity must lie between 0.3 and 0.7.
  // After 0.35 s in total it must have reached exactly 1.
  platform.advance(0.15);
  EXPECT_GT(opacity(indicator), 0.3);
  EXPECT_LT(opacity(indicator), 0.7);
  platform.advance(0.2);
  EXPECT_EQ(opacity(indicator), 1.0);

  // True means that an indicator was found and has begun to hide. One that is already fading no
  // longer counts, so the second call returns false. The widget is still there 0.2 s into the fade
  // and gone by 0.4 s.
  EXPECT_TRUE(platform.qtUi.hideProgressIndicator(page.view(), true));
  platform.advance(0.2);
  EXPECT_FALSE(indicator.isNull()) << "still fading out";
  EXPECT_FALSE(platform.qtUi.hideProgressIndicator(page.view(), true)) << "already hiding";
  platform.advance(0.2);
  EXPECT_TRUE(indicator.isNull()) << "removed once hidden";
  EXPECT_TRUE(page.view().subviews().size() == 1u) << "only the page's own label is left";
}

// Indicators stack on one view, and each call to hide takes away one of them, the last shown
// first. With none left the call returns false.
TEST_F(QtUiTiming, HidingTakesTheTopmostIndicatorAndWithoutAnimationAtOnce) {
  platform.qtUi.showProgressIndicator(page.view(), "first", false);
  platform.qtUi.showProgressIndicator(page.view(), "second", false);
  EXPECT_EQ(opacity(indicators(page.view())[1]), 1.0) << "no fade without animation";
  EXPECT_TRUE(platform.qtUi.hideProgressIndicator(page.view(), false));
  // The queue is run before the children are counted, so the test makes no demand on whether the
  // widget is already gone when the call returns.
  platform.pump();
  ASSERT_EQ(indicators(page.view()).size(), 1u);
  EXPECT_EQ(indicators(page.view())[0]->label, "first");
  EXPECT_TRUE(platform.qtUi.hideProgressIndicator(page.view(), false));
  platform.pump();
  EXPECT_TRUE(indicators(page.view()).empty());
  EXPECT_FALSE(platform.qtUi.hideProgressIndicator(page.view(), false));
}

// The frame read during an animation is the one in between, not the target. Halfway, x has gone
// from 0 to about 100 of 200 and the width from 100 to about 75 on its way to 50; the tolerances
// leave room for the steps of the clock.
TEST_F(QtUiTiming, AnimatedFrameMovesOverTheDurationAndThenCompletes) {
  ui::View& box = page.view().addSubview(platform.qtUi.makeView());
  box.setFrame({0, 0, 100, 100});
  std::vector<bool> completions;
  ui::animate(
      1.0,
      [&] {
        box.setFrame({200, 100, 50, 50});
      },
      [&](bool finished) { completions.push_back(finished); });
  EXPECT_EQ(box.frame(), (ui::Rect{0, 0, 100, 100})) << "nothing moves before time passes";
  platform.advance(0.5);
  EXPECT_NEAR(box.frame().x, 100, 8);
  EXPECT_NEAR(box.frame().width, 75, 4);
  // This brings the clock to 0.95 s, just short of the end, to show that the completion does not
  // come early. The next 0.05 s reaches the full second.
  platform.advance(0.45);
  EXPECT_TRUE(completions.empty());
  platform.advance(0.05);
  EXPECT_EQ(completions, std::vector<bool>{true});
  EXPECT_EQ(box.frame(), (ui::Rect{200, 100, 50, 50}));

  // Without a duration, changes apply at once and the completion follows on the queue.
  ui::animate(
      0, [&] { box.setAlpha(0.5); }, [&](bool finished) { completions.push_back(finished); });
  EXPECT_EQ(box.alpha(), 0.5);
  // The list still holds the entry of the first animation, so a count of 1 means the second
  // completion has not run yet; pump() then delivers it.
  EXPECT_EQ(completions.size(), 1u);
  platform.pump();
  EXPECT_EQ(completions.size(), 2u);
}

// One turn takes 5 s, so two turns end at 10 s: the completion has come at 10.0 and not at 9.9. An
// animation that runs to its end reports true, one that is removed or replaced reports false.
TEST_F(QtUiTiming, LayerAnimationEndsAfterItsRepeatsOrWhenRemovedOrReplaced) {
  const struct {
    const char* name;
    double repeatCount;
    const char* then;  // "wait", "remove" or "replace"
    double checkAt;
    std::vector<bool> completions;
    bool stillRunning;
  } cases[] = {
      {"two turns", 2, "wait", 10.0, {true}, false},
      {"not yet done", 2, "wait", 9.9, {}, true},
      {"removed", 1.8e19, "remove", 1.0, {false}, false},
      {"replaced by the same key", 1.8e19, "replace", 1.0, {false}, true},
      {"without end", 1.8e19, "wait", 100.0, {}, true},
  };
  for (const auto& c : cases) {
    std::unique_ptr<ui::ImageView> image = platform.qtUi.makeImageView();
    ui::ImageView& view = static_cast<ui::ImageView&>(page.view().addSubview(std::move(image)));
    std::vector<bool> completions;
    ui::BasicAnimation turn{"transform.rotation.z",
                            6.2831855f,
                            5.0,
                            true,
                            c.repeatCount,
                            [&completions](bool finished) { completions.push_back(finished); }};
    view.layer().addAnimation(turn, "cycleRotationAnimation");
    if (std::string(c.then) == "remove") view.layer().removeAnimation("cycleRotationAnimation");
    if (std::string(c.then) == "replace") {
      ui::BasicAnimation again = turn;
      // The copy would otherwise report into the same list. With its completion cleared, the one
      // false expected can come only from the animation it replaced.
      again.completion = {};
      view.layer().addAnimation(again, "cycleRotationAnimation");
    }
    platform.advance(c.checkAt);
    EXPECT_EQ(completions, c.completions) << c.name;
    EXPECT_EQ(view.layer().animationKeys().size(), c.stillRunning ? 1u : 0u) << c.name;
    if (c.stillRunning) {
      // The angle has to start again with each turn instead of adding up. At 9.9 s a running total
      // would be 1.98 turns, about 12.4, far above the bound of 6.3, which is just over one full
      // turn.
      const double angle = qt::anchorOf(widgetOf(&view))->style.rotation;
      EXPECT_TRUE(angle >= 0 && angle < 6.3) << c.name;
    }
    // The completion refers to a list that lives for one pass of the loop. Removing the view and
    // draining the queue first keeps an endless animation from reaching into the next case.
    view.removeFromSuperview();
    platform.pump();
  }
}

TEST_F(QtUiTiming, CornerRadiusWithClippingMasksTheView) {
  std::unique_ptr<ui::Button> button = platform.qtUi.makeButton(ui::ButtonType::Custom);
  ui::View& shown = page.view().addSubview(std::move(button));
  shown.setFrame({20, 20, 200, 60});
  shown.layer().setCornerRadius(26);
  // An empty mask means that the widget is not clipped at all; the radius alone must not set one.
  EXPECT_TRUE(widgetOf(&shown)->mask().isEmpty()) << "corners are drawn, not clipped";
  shown.layer().setMasksToBounds(true);
  // With radius 26 the corner's arc is centred at 26,26. The point 1,1 lies about 35 away from
  // there, so it falls outside the arc and is cut off. The point 100,30 is the middle of the 200
  // by 60 button and must stay.
  EXPECT_FALSE(widgetOf(&shown)->mask().contains(QPoint(1, 1)));
  EXPECT_TRUE(widgetOf(&shown)->mask().contains(QPoint(100, 30)));
}

TEST_F(QtUiTiming, ToastGoesAfterItsSeconds) {
  platform.qtUi.showToast(page.view(), "Could not save", 2.0);
  QPointer<QWidget> toast;
  for (QObject* child : widgetOf(&page.view())->children())
    if (auto* shown = dynamic_cast<qt::ToastWidget*>(child)) toast = shown;
  ASSERT_FALSE(toast.isNull());
  // The seconds given cover the time before the fade, so at 2.0 s the toast still exists. By 2.4 s
  // the fade is over and the widget destroyed.
  platform.advance(2.0);
  EXPECT_FALSE(toast.isNull()) << "fading out";
  platform.advance(0.4);
  EXPECT_TRUE(toast.isNull());
}

TEST_F(QtUiTiming, PlayerBelongsToItsViewAndIsMutedOnRequest) {
  ui::View& video = page.view().addSubview(platform.qtUi.makeView());
  video.setFrame({0, 0, 375, 300});
  // A file that does not exist yields no player. The page used next is no video, but it exists,
  // and that is enough to get a player whose state can be tested.
  EXPECT_EQ(platform.qtUi.attachPlayer(video, fixtureResources() / "missing.mp4", video.bounds()),
            nullptr);
  // The weak handle owns nothing. It shows that the player lives as long as the view it was
  // attached to and expires with it.
  ui::Weak<ui::Player> player(
      platform.qtUi.attachPlayer(video, fixtureResources() / "page.html", video.bounds()));
  ASSERT_TRUE(player);
  player->setMuted(true);
  EXPECT_TRUE(player->isMuted());
  player->play();
  EXPECT_TRUE(player->isPlaying());
  player->pause();
  EXPECT_FALSE(player->isPlaying());
  video.removeFromSuperview();
  platform.pump();
  EXPECT_FALSE(player) << "the player goes with its view";
}

// Keeps the calls in the order they arrive, so a test can compare the whole sequence. Error texts
// go into a list of their own and leave that sequence readable. A recorder is declared before its
// web view and so outlives it.
class LoadRecorder : public ui::WebViewDelegate {
 public:
  void webViewDidStartLoad(ui::WebView&) override { events.push_back("start"); }
  void webViewDidFinishLoad(ui::WebView&) override { events.push_back("finish"); }
  void didFailLoadWithError(ui::WebView&, const std::string& error) override {
    events.push_back("fail");
    errors.push_back(error);
  }
  std::vector<std::string> events;
  std::vector<std::string> errors;
};

TEST_F(QtUiTiming, WebViewReportsLoadsOnTheMainQueue) {
  LoadRecorder recorder;
  std::unique_ptr<ui::WebView> web = platform.qtUi.makeWebView();
  web->setDelegate(&recorder);
  web->loadRequest("file://" + (fixtureResources() / "page.html").string());
  EXPECT_TRUE(recorder.events.empty()) << "nothing is reported inside loadRequest";
  // The load counts as in flight as soon as it is requested, before its start is reported, and the
  // count returns to 0 once the outcome has been delivered.
  EXPECT_EQ(platform.qtUi.loadsInFlight(), 1);
  platform.pump();
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"start", "finish"}));
  EXPECT_NE(web->plainText().find("Nothing leaves the device."), std::string::npos);
  EXPECT_EQ(platform.qtUi.loadsInFlight(), 0);

  web->loadRequest("file://" + (fixtureResources() / "missing.html").string());
  platform.pump();
  // The recorder still holds the events of the first load, so only the last entry is looked at.
  EXPECT_EQ(recorder.events.back(), "fail");
  EXPECT_NE(web->plainText().find("Nothing leaves"), std::string::npos) << "the page shown stays";
}

// Only a transport error makes an https load fail: the 404 reply has a body and no error, so it
// finishes and its text is shown. A row without a reply is one that must never reach the client.
TEST_F(QtUiTiming, WebViewLoadsHttpsThroughThePlatformsClientAndWordsFailuresAsThePhone) {
  const struct {
    const char* name;
    std::string url;
    std::optional<HttpResponse> reply;  // the platform client's answer to an https load
    const char* outcome;
    std::string textOrError;
  } cases[] = {
      {"served page", "https://pages.example/ad/p.html",
       HttpResponse{std::nullopt, 200, "<h1>Policy</h1><p>Kept here.</p>"}, "finish", "Kept here."},
      {"served error page", "https://pages.example/ad/x.html",
       HttpResponse{std::nullopt, 404, "<p>no such page</p>"}, "finish", "no such page"},
      {"transport failure", "https://pages.example/ad/p.html",
       HttpResponse{"Could not connect to the server.", 0, std::nullopt}, "fail",
       "Could not connect to the server."},
      {"plain http", "http://pages.example/ad/p.html", std::nullopt, "fail",
       qt::kInsecureLoadRefused},
      {"missing file", "file://" + (fixtureResources() / "missing.html").string(), std::nullopt,
       "fail", qt::kFileNotFound},
      {"other scheme", "ftp://pages.example/p.html", std::nullopt, "fail", qt::kUnsupportedAddress},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new platform for each case starts with no requests sent, so the count checked below
    // belongs to this load alone.
    FixturePlatform fresh;
    ScopedPlatform installed(fresh);
    if (c.reply) fresh.https.responder = [&](const HttpRequest&) { return *c.reply; };
    LoadRecorder recorder;
    std::unique_ptr<ui::WebView> web = fresh.qtUi.makeWebView();
    web->setDelegate(&recorder);
    web->loadRequest(c.url);
    fresh.pump();
    // Refused and unsupported addresses also report a start before they fail, so a delegate can
    // pair the two calls in every case.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"start", c.outcome}));
    // Holds after a failure too: the address asked for is kept as the current one.
    EXPECT_EQ(web->currentURL(), c.url);
    if (std::string(c.outcome) == "fail")
      EXPECT_EQ(recorder.errors, std::vector<std::string>{c.textOrError});
    else
      EXPECT_NE(web->plainText().find(c.textOrError), std::string::npos) << web->plainText();
    const std::vector<HttpRequest> sent = fresh.https.sent();
    ASSERT_EQ(sent.size(), c.reply ? 1u : 0u) << "only https goes out, through the client";
    if (c.reply) {
      EXPECT_EQ(sent[0].method, "GET");
      EXPECT_EQ(sent[0].url, c.url);
    }
    EXPECT_EQ(fresh.qtUi.loadsInFlight(), 0);
  }
}

TEST_F(QtUiTiming, WebViewShowsThePagesStylesAndFollowsItsLinks) {
  // Any address but that of the next page gets the index page, so a link resolved wrongly would
  // show the title again and not the text expected at the end.
  platform.https.responder = [](const HttpRequest& request) {
    if (request.url == "https://pages.example/ad/next.html")
      return HttpResponse{std::nullopt, 200, "<p>Next page</p>"};
    return HttpResponse{std::nullopt, 200,
                        "<html><head><style>h1 { color: #1571f9; }</style></head><body>"
                        "<h1>Title</h1><ul><li>one</li><li>two</li></ul>"
                        "<a href=\"next.html\">next</a> <a href=\"mailto:a@example.org\">mail</a>"
                        "</body></html>"};
  };
  std::unique_ptr<ui::WebView> web = platform.qtUi.makeWebView();
  web->loadRequest("https://pages.example/ad/index.html");
  platform.pump();
  auto* widget = dynamic_cast<QTextBrowser*>(widgetOf(web.get()));
  ASSERT_NE(widget, nullptr);
  const QTextBlock heading = widget->document()->begin();
  EXPECT_EQ(heading.text(), "Title");
  EXPECT_EQ(heading.charFormat().foreground().color(), QColor("#1571f9")) << "the page's CSS";
  // The block after the heading is the first list item. textList() is null for a block outside a
  // list, so this fails if the items are flattened into paragraphs.
  EXPECT_NE(heading.next().textList(), nullptr) << "the list stays a list";

  // The signal is emitted by hand in place of a click on the link and carries the address as the
  // page wrote it, so resolving it is left to the web view.
  emit widget->anchorClicked(QUrl("mailto:a@example.org"));
  ASSERT_EQ(platform.app.opened.size(), 1u) << "another scheme goes to the platform's opener";
  EXPECT_EQ(platform.app.opened[0].url, "mailto:a@example.org");
  // A relative link is resolved against the page shown, replacing the last part of its path, and
  // is loaded through the same client.
  emit widget->anchorClicked(QUrl("next.html"));
  platform.pump();
  EXPECT_EQ(web->currentURL(), "https://pages.example/ad/next.html") << "resolved, in this view";
  EXPECT_NE(web->plainText().find("Next page"), std::string::npos);
}

}  // namespace
}  // namespace vantrel::testing
