// The tunnel blocker page's server calls over real HTTPS against the reference server: the
// advertising-domain list, the daily update check and "tryOnce".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/notification_center.h"
#include "platform/ui/alert_controller.h"
#include "store/settings_keys.h"
#include "tunnel/tunnel_test_platform.h"

namespace vantrel {
namespace {

using testing::DevserverOptions;
using testing::DevserverProcess;
using testing::TunnelPlatform;

constexpr double kDay = 86400;

// Counts over everything the server has logged since it started. A test that shares one server
// between cases therefore compares the counts before and after.
int callsOf(const DevserverProcess& server, const std::string& service) {
  int calls = 0;
  for (const Value& entry : server.loggedRequests())
    if (entry["service"] == Value(service)) ++calls;
  return calls;
}

// Launches the page against `server` and waits for its `requests` calls to be answered.
void launchAndWait(TunnelPlatform& platform, const DevserverProcess& server, int requests) {
  // The server has to be set before launch(), because the page sends its calls as it loads.
  platform.useServer(server);
  platform.launch();
  ASSERT_TRUE(platform.waitForAnswers(requests));
}

// The limit is strict: 86400 s after the last check nothing is sent, at 86401 s the check runs. A
// time in the future gives a negative age and so no check, and a value that is not a date counts
// as never checked.
TEST(AdBlockServerTest, TheDailyCheckRunsOnlyMoreThanADayAfterTheLast) {
  DevserverProcess server;
  ASSERT_TRUE(server.running()) << server.error();
  // Each platform's virtual clock starts at the same moment, so the time read from this temporary
  // one is also the launch time in all the cases.
  const double now = TunnelPlatform().loop.now().secondsSince1970;
  const struct {
    const char* name;
    Value last;
    bool checks;
  } cases[] = {
      {"never checked", Value(), true},
      {"exactly a day ago", Date{now - kDay}, false},
      {"a day and a second ago", Date{now - kDay - 1}, true},
      {"in the future (the clock was set back)", Date{now + 3600}, false},
      {"not a date", "yesterday", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = callsOf(server, "getUpInfo");
    TunnelPlatform platform;
    if (!c.last.isNull()) platform.standard.setObject(c.last, keys::kAlertUpdateTime);
    // With the check there are three calls: listAds, tryOnce and getUpInfo. Without it there are
    // two.
    launchAndWait(platform, server, c.checks ? 3 : 2);
    EXPECT_EQ(callsOf(server, "getUpInfo") - before, c.checks ? 1 : 0);
    // A check stores the launch time, as the virtual clock has not been advanced. Without one the
    // old value stays as it was, even one that lies in the future.
    EXPECT_EQ(platform.standard.objectForKey(keys::kAlertUpdateTime),
              c.checks ? Value(Date{now}) : c.last);
  }
}

TEST(AdBlockServerTest, TheAlertFollowsNeedUpdateAsItStoodBeforeTheCheck) {
  DevserverProcess server;
  ASSERT_TRUE(server.running()) << server.error();
  server.writeReply("getUpInfo",
                    R"({"success":true,"ver":9,"info":{"isOpen":true,"content":["faster"]}})");
  TunnelPlatform first;
  // The reply sets NeedUpdate to true, but the decision to show the alert uses the value read
  // before the call. The news is therefore shown at the next check, which the second platform
  // plays.
  launchAndWait(first, server, 3);
  EXPECT_EQ(first.standard.objectForKey(keys::kNeedUpdate), Value(true));
  EXPECT_EQ(first.alert(), nullptr) << "NeedUpdate was false when the check started";

  TunnelPlatform later;
  later.standard.setObject(true, keys::kNeedUpdate);
  later.standard.setObject(Date{later.loop.now().secondsSince1970 - kDay - 1},
                           keys::kAlertUpdateTime);
  launchAndWait(later, server, 3);
  ASSERT_NE(later.alert(), nullptr);
  EXPECT_EQ(later.alert()->title(), "[FPC_NO0]");
  EXPECT_EQ(later.alert()->message(), "faster");
}

// Success is judged loosely, so the text "yes" passes. After a success the list is stored as it
// came: a missing list clears the stored one, and a text is kept as a text.
TEST(AdBlockServerTest, OnlyASuccessfulListReplyReplacesTheStoredList) {
  const Value stored = Array{"kept.example", "also-kept.example"};
  const struct {
    const char* name;
    const char* reply;  // null: the call fails
    Value after;
  } cases[] = {
      {"success with a shorter list", R"({"success":true,"ver":1,"list":["new.example"]})",
       Array{"new.example"}},
      {"success flag false", R"({"success":false,"list":["new.example"]})", stored},
      {"success as text", R"({"success":"yes","list":["new.example"]})", Array{"new.example"}},
      {"the call fails", nullptr, stored},
      {"success without a list", R"({"success":true})", Value()},
      {"a list of another type", R"({"success":true,"list":"new.example"})", "new.example"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DevserverOptions options;
    // Only listAds gets the 500 status. The other two calls are answered as usual, and the failed
    // one counts as an answer too, so waiting for three works in each case.
    if (!c.reply) {
      options.fault = "status:500";
      options.faultService = "listAds";
    }
    DevserverProcess server(options);
    ASSERT_TRUE(server.running()) << server.error();
    if (c.reply) server.writeReply("listAds", c.reply);
    TunnelPlatform platform;
    platform.suiteStore("group.com.example.vantrel")->setObject(stored, keys::kAdsList);
    launchAndWait(platform, server, 3);
    EXPECT_EQ(platform.suiteStore("group.com.example.vantrel")->objectForKey(keys::kAdsList),
              c.after);
  }
}

TEST(AdBlockServerTest, TheListIsFetchedAgainOnEveryReturnToTheForeground) {
  DevserverProcess server;
  ASSERT_TRUE(server.running()) << server.error();
  TunnelPlatform platform;
  launchAndWait(platform, server, 3);
  EXPECT_EQ(callsOf(server, "listAds"), 1);
  EXPECT_EQ(callsOf(server, "tryOnce"), 1) << "sent once, when the page loads";
  server.writeReply("listAds", R"({"success":true,"list":["later.example"]})");
  platform.onMain([&] { platform.notifications.post(kWillEnterForegroundNotification); });
  // Three answers from the launch and one more for the list that is fetched again.
  ASSERT_TRUE(platform.waitForAnswers(4));
  EXPECT_EQ(callsOf(server, "listAds"), 2);
  EXPECT_EQ(platform.suiteStore("group.com.example.vantrel")->objectForKey(keys::kAdsList),
            Value(Array{"later.example"}));
  EXPECT_EQ(callsOf(server, "tryOnce"), 1);
  EXPECT_EQ(callsOf(server, "getUpInfo"), 1) << "the daily check runs once per load";
}

}  // namespace
}  // namespace vantrel
