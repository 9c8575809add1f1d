#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/queue.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/navigation_controller.h"
#include "shell/first_page_controller.h"
#include "shell/shell_notifications.h"
#include "shell_test_platform.h"
#include "store/settings_keys.h"
#include "store/utilities.h"

namespace vantrel {
namespace {

using testing::DevserverOptions;
using testing::DevserverProcess;
using testing::ShellPlatform;
using testing::subviewsNamed;

// What a page's completion received, one entry per call.
struct Completions {
  std::vector<bool> calls;
  FirstPageController::CompleteHandler handler() {
    return [this](bool hasNotes) { calls.push_back(hasNotes); };
  }
};

ui::AlertController* presentedAlert(ui::ViewController& page) {
  return dynamic_cast<ui::AlertController*>(page.presentedViewController());
}

struct ActionSeen {
  std::string title;
  ui::AlertActionStyle style;
  friend bool operator==(const ActionSeen&, const ActionSeen&) = default;
};

std::vector<ActionSeen> actionsOf(const ui::AlertController& alert) {
  std::vector<ActionSeen> seen;
  for (const ui::AlertAction& action : alert.actions())
    seen.push_back({action.title, action.style});
  return seen;
}

std::size_t progressIndicators(ui::ViewController& page) {
  return subviewsNamed(page.view(), "progressIndicator").size();
}

// The application over real HTTPS against the reference server, answering "getUpInfo" with what
// the test writes.
class UpdateCheckTest : public ::testing::Test {
 protected:
  explicit UpdateCheckTest(DevserverOptions options = {}) : server_(std::move(options)) {}

  void SetUp() override {
    ASSERT_TRUE(server_.running()) << server_.error();
    platform_.useServer(server_);
    platform_.notifications.addObserver(this, kOpenNotification, [this] { ++openNotifications_; });
  }
  void TearDown() override { platform_.notifications.removeObserver(this); }

  // Launches with all three tabs (no check at launch) and pushes a detail page to check from.
  std::shared_ptr<FirstPageController> launchWithPage() {
    platform_.standard.setObject(true, keys::kOpenAdsPage);
    platform_.launch();
    auto page = std::make_shared<FirstPageController>();
    platform_.selectedStack().pushViewController(page, false);
    platform_.pump();
    return page;
  }

  DevserverProcess server_;
  ShellPlatform platform_;
  int openNotifications_ = 0;
};

// The road of an update reply: the content-blocker tab's silent check at a first launch brings
// the tunnel blocker tab back and marks the update; no alert, no indicator.
TEST_F(UpdateCheckTest, SilentCheckAtFirstLaunchOpensTheFirstTab) {
  server_.writeReply("getUpInfo", R"({"success":true,"ver":4,
      "info":{"isOpen":true,"content":["a","b"],"hasForce":false}})");
  std::size_t tabsAtLaunch = 0;
  platform_.launch([&] { tabsAtLaunch = platform_.tabs().viewControllers().size(); });
  ASSERT_EQ(tabsAtLaunch, 2u);
  // The content-blocker page's load fetches the category lists and runs the silent check.
  ASSERT_TRUE(platform_.waitForAnswers(2));

  EXPECT_EQ(platform_.standard.objectForKey(keys::kNeedUpdate), Value(true));
  EXPECT_EQ(platform_.standard.objectForKey(keys::kOpenAdsPage), Value(true));
  EXPECT_EQ(openNotifications_, 1);
  EXPECT_EQ(platform_.tabs().viewControllers().size(), 3u);
  EXPECT_EQ(platform_.tabs().viewControllers()[0]->tabBarItem().title(), "[TBC_NO0]");
  ui::ViewController& page = *platform_.selectedStack().topViewController();
  EXPECT_EQ(presentedAlert(page), nullptr);
  EXPECT_EQ(progressIndicators(page), 0u);
}

// With the switch already on, the content-blocker tab asks nothing at launch.
TEST_F(UpdateCheckTest, NoCheckAtLaunchWhileTheSwitchIsOn) {
  platform_.standard.setObject(true, keys::kOpenAdsPage);
  platform_.launch();
  platform_.pump();
  EXPECT_TRUE(server_.loggedRequests().empty());
}

TEST_F(UpdateCheckTest, OptionalUpdateShowsTheIndicatorThenTheAlertWithTwoActions) {
  server_.writeReply("getUpInfo", R"({"success":true,"ver":4,
      "info":{"isOpen":true,"content":["a","b"]}})");
  std::shared_ptr<FirstPageController> page = launchWithPage();
  Completions completions;

  platform_.onMain([&] { page->checkUpdate(true, true, completions.handler()); });
  platform_.pump();
  EXPECT_EQ(progressIndicators(*page), 1u);
  ASSERT_TRUE(platform_.waitForAnswers(1));
  platform_.advance(1);  // the indicator's fade

  EXPECT_EQ(progressIndicators(*page), 0u);
  EXPECT_EQ(completions.calls, std::vector<bool>{true});
  EXPECT_EQ(platform_.standard.objectForKey(keys::kNeedUpdate), Value(true));
  EXPECT_EQ(openNotifications_, 0) << "the switch was already on";
  ui::AlertController* alert = presentedAlert(*page);
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->title(), "[FPC_NO0]");
  EXPECT_EQ(alert->message(), "a;\nb");
  EXPECT_EQ(actionsOf(*alert),
            (std::vector<ActionSeen>{{"[FPC_NO1]", ui::AlertActionStyle::Default},
                                     {"[Cancel]", ui::AlertActionStyle::Cancel}}));

  ASSERT_TRUE(alert->chooseAction("[FPC_NO1]"));
  platform_.pump();
  EXPECT_EQ(page->presentedViewController(), nullptr);
  ASSERT_EQ(platform_.app.opened.size(), 1u);
  EXPECT_EQ(platform_.app.opened[0].url, Utilities::appStorePageAddress());
}

TEST_F(UpdateCheckTest, CancelOfTheOptionalAlertOpensNothing) {
  server_.writeReply("getUpInfo", R"({"success":true,"ver":3,"info":{"isOpen":true}})");
  std::shared_ptr<FirstPageController> page = launchWithPage();

  platform_.onMain([&] { page->checkUpdate(false, true, nullptr); });
  ASSERT_TRUE(platform_.waitForAnswers(1));
  ui::AlertController* alert = presentedAlert(*page);
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->message(), "") << "the alert comes without notes and without a newer version";
  ASSERT_TRUE(alert->chooseAction("[Cancel]"));
  platform_.pump();
  EXPECT_EQ(page->presentedViewController(), nullptr);
  EXPECT_TRUE(platform_.app.opened.empty());
  EXPECT_TRUE(platform_.standard.objectForKey(keys::kNeedUpdate).isNull());
}

TEST_F(UpdateCheckTest, ForcedUpdateAlertHasTheUpdateActionOnly) {
  server_.writeReply("getUpInfo", R"({"success":true,"ver":9,
      "info":{"isOpen":true,"content":[],"hasForce":true}})");
  std::shared_ptr<FirstPageController> page = launchWithPage();
  Completions completions;

  platform_.onMain([&] { page->checkUpdate(false, true, completions.handler()); });
  ASSERT_TRUE(platform_.waitForAnswers(1));

  EXPECT_EQ(completions.calls, std::vector<bool>{false}) << "an empty list is no notes";
  ui::AlertController* alert = presentedAlert(*page);
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->message(), "");
  EXPECT_EQ(actionsOf(*alert),
            (std::vector<ActionSeen>{{"[FPC_NO1]", ui::AlertActionStyle::Default}}));
}

TEST_F(UpdateCheckTest, WithoutShowThereIsNoAlert) {
  server_.writeReply("getUpInfo", R"({"success":true,"ver":9,"info":{"content":["x"]}})");
  std::shared_ptr<FirstPageController> page = launchWithPage();
  Completions completions;

  platform_.onMain([&] { page->checkUpdate(false, false, completions.handler()); });
  ASSERT_TRUE(platform_.waitForAnswers(1));
  EXPECT_EQ(completions.calls, std::vector<bool>{true});
  EXPECT_EQ(presentedAlert(*page), nullptr);
  EXPECT_EQ(platform_.standard.objectForKey(keys::kOpenAdsPage), Value(false))
      << "\"isOpen\" absent turns the switch off";
}

// The page may go (a popped about page) while its check is in flight: the reply still updates
// the settings and the switch, and what belonged to the page is dropped.
TEST_F(UpdateCheckTest, ReplyForAPageThatIsGoneStillUpdatesTheSettings) {
  server_.writeReply("getUpInfo",
                     R"({"success":true,"ver":4,"info":{"isOpen":true,"content":["a"]}})");
  Completions completions;
  auto page = std::make_shared<FirstPageController>();
  platform_.onMain([&] {
    page->checkUpdate(true, true, completions.handler());
    page.reset();
  });

  ASSERT_TRUE(platform_.waitForAnswers(1));
  platform_.advance(1);
  EXPECT_EQ(platform_.standard.objectForKey(keys::kNeedUpdate), Value(true));
  EXPECT_EQ(platform_.standard.objectForKey(keys::kOpenAdsPage), Value(true));
  EXPECT_EQ(openNotifications_, 1);
  EXPECT_TRUE(completions.calls.empty());
}

// A check started outside any main-queue task (an event the toolkit delivered on its own) still
// handles its reply on the main queue, where the pages and their observers live.
TEST_F(UpdateCheckTest, ReplyIsHandledOnTheMainQueueWhereverTheCheckStarted) {
  server_.writeReply("getUpInfo", R"({"success":true,"ver":3,"info":{"isOpen":true}})");
  auto page = std::make_shared<FirstPageController>();
  std::vector<bool> onMainQueue;
  int notifiedOnMainQueue = 0;
  platform_.notifications.addObserver(&notifiedOnMainQueue, kOpenNotification, [&] {
    if (Queue::current() == &platform_.mainQueue()) ++notifiedOnMainQueue;
  });

  page->checkUpdate(false, false, [&](bool) {
    onMainQueue.push_back(Queue::current() == &platform_.mainQueue());
  });
  ASSERT_TRUE(platform_.loop.runUntil([&] { return !onMainQueue.empty(); }));
  EXPECT_EQ(onMainQueue, std::vector<bool>{true});
  EXPECT_EQ(notifiedOnMainQueue, 1);
  platform_.notifications.removeObserver(&notifiedOnMainQueue);
}

// Answers that carry nothing to act on: only the indicator goes.
class FailedUpdateCheckTest : public UpdateCheckTest,
                              public ::testing::WithParamInterface<const char*> {
 protected:
  static DevserverOptions optionsFor(const std::string& name) {
    DevserverOptions options;
    if (name == "server error") options.fault = "status:500";
    if (name == "reply not JSON") options.fault = "plain:not json";
    return options;
  }
  FailedUpdateCheckTest() : UpdateCheckTest(optionsFor(GetParam())) {}
};

TEST_P(FailedUpdateCheckTest, OnlyTheIndicatorGoes) {
  const std::string name = GetParam();
  if (name == "success false")
    server_.writeReply("getUpInfo",
                       R"({"success":false,"ver":9,"info":{"isOpen":false,"content":["a"]}})");
  std::shared_ptr<FirstPageController> page = launchWithPage();
  const int saves = platform_.standard.synchronizeCount();
  Completions completions;

  platform_.onMain([&] { page->checkUpdate(true, true, completions.handler()); });
  platform_.pump();
  EXPECT_EQ(progressIndicators(*page), 1u);
  ASSERT_TRUE(platform_.waitForAnswers(1));
  platform_.advance(1);

  EXPECT_EQ(progressIndicators(*page), 0u);
  EXPECT_TRUE(completions.calls.empty());
  EXPECT_EQ(presentedAlert(*page), nullptr);
  EXPECT_EQ(platform_.standard.synchronizeCount(), saves);
  EXPECT_TRUE(platform_.standard.objectForKey(keys::kNeedUpdate).isNull());
  EXPECT_EQ(platform_.standard.objectForKey(keys::kOpenAdsPage), Value(true));
  EXPECT_EQ(platform_.tabs().viewControllers().size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Answers, FailedUpdateCheckTest,
                         ::testing::Values("server error", "reply not JSON", "success false"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& ch : name)
                             if (ch == ' ') ch = '_';
                           return name;
                         });

// A queue that keeps what is posted to it until the test runs it.
class HeldQueue : public Queue {
 public:
  void post(Task task) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    posted_.notify_all();
  }
  void postAfter(double /*seconds*/, Task task) override { post(std::move(task)); }
  // False when nothing was posted within a safety time-out (never a measurement).
  bool waitForTask() {
    std::unique_lock lock(mutex_);
    return posted_.wait_for(lock, std::chrono::seconds(30), [this] { return !tasks_.empty(); });
  }
  void runAll() {
    std::vector<Task> tasks;
    {
      std::lock_guard lock(mutex_);
      tasks.swap(tasks_);
    }
    for (Task& task : tasks) task();
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::vector<Task> tasks_;
};

// At the end of a test the platform lets its client go, then runs the replies that client had
// already posted: such a reply is handled and counted without the client that sent it.
TEST(ShellPlatformTest, AReplyPostedBeforeTheClientWentIsCountedAfterIt) {
  DevserverProcess server;
  ASSERT_TRUE(server.running()) << server.error();
  ShellPlatform platform;
  platform.useServer(server);
  HeldQueue held;
  bool completed = false;
  HttpRequest request;
  request.method = "GET";
  request.url = "https://" + server.host() + "/ad/privacy_en.html";
  platform.httpsClient().send(std::move(request), nullptr, &held,
                              [&completed](const HttpResponse&) { completed = true; });
  ASSERT_TRUE(held.waitForTask());
  platform.useServer(server);  // a client of its own: the one that sent the request goes
  held.runAll();
  EXPECT_TRUE(completed);
  EXPECT_EQ(platform.answered(), 1);
}

}  // namespace
}  // namespace vantrel
