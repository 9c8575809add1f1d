/*
 * Runs update replies through applyUpdateReply and checks what they leave behind: the two stored
 * settings, the number of open notifications and the notes handed back. Each reply is parsed from
 * JSON text and applied directly, with no server, page or event loop. The function receives only
 * the parsed reply, so a test platform has to be installed first for the settings and
 * notifications to land where the test can look. A table covers the single replies; two further
 * tests cover a stored request version and the order of storing and notifying.
 */
#include "shell/update_reply.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/json.h"
#include "shell/shell_notifications.h"
#include "store/settings_keys.h"
#include "support/test_platform.h"

namespace vantrel {
namespace {

// One "getUpInfo" reply, given as the JSON the server sends, against the two settings as they
// were before it. The request version is 3 (nothing stored under "ReqVersion").
struct ReplyCase {
  const char* name;
  const char* reply;
  // A null value here means the key is never stored, which is a different starting point from a
  // stored false.
  Value needUpdateBefore;
  Value openAdsPageBefore;
  // Afterwards.
  Value needUpdate;
  // Any reply that succeeds and carries an info object decides this one, so a missing "isOpen"
  // ends as false. Without such an object the earlier value stays.
  Value openAdsPage;
  // Becomes 1 only when the switch turns on from absent or false; true over true gives 0.
  int notifications;
  // When false, the three fields below are not compared.
  bool notesReturned;
  // No text and empty text differ: content that is not an array gives nullopt, an empty array
  // gives "".
  std::optional<std::string> text;
  // Follows the joined text, not its visible content: ["",""] joins to ";\n" and counts as notes,
  // while [] joins to "" and does not.
  bool hasNotes;
  bool hasForce;
};

// With 3 as the request version, "ver" 4 stores true and 3 stores nothing. NeedUpdate is only ever
// raised: "ver" 1 over a stored true leaves true. The text 9223372036854775808 is one above the
// largest signed 64-bit integer and must still compare as higher.
const ReplyCase kReplyCases[] = {
    {"higher version sets NeedUpdate", R"({"success":true,"ver":4})", Value(), Value(), true,
     Value(), 0, false, std::nullopt, false, false},
    {"equal version leaves NeedUpdate absent", R"({"success":true,"ver":3})", Value(), Value(),
     Value(), Value(), 0, false, std::nullopt, false, false},
    {"equal version leaves NeedUpdate false", R"({"success":true,"ver":3})", false, Value(), false,
     Value(), 0, false, std::nullopt, false, false},
    {"lower version never clears NeedUpdate", R"({"success":true,"ver":1})", true, Value(), true,
     Value(), 0, false, std::nullopt, false, false},
    {"version as text counts", R"({"success":true,"ver":"12"})", Value(), Value(), true, Value(), 0,
     false, std::nullopt, false, false},
    {"version as text beyond 64 bits is the highest",
     R"({"success":true,"ver":"9223372036854775808"})", Value(), Value(), true, Value(), 0, false,
     std::nullopt, false, false},
    {"failed reply changes nothing",
     R"({"success":false,"ver":9,"info":{"isOpen":true,"content":["a"]}})", Value(), false, Value(),
     false, 0, false, std::nullopt, false, false},
    {"reply without success changes nothing", R"({"ver":9,"info":{"isOpen":true}})", Value(),
     Value(), Value(), Value(), 0, false, std::nullopt, false, false},
    {"info that is no object is no info", R"({"success":true,"ver":9,"info":[{"isOpen":true}]})",
     Value(), false, true, false, 0, false, std::nullopt, false, false},
    {"isOpen true from absent opens and notifies",
     R"({"success":true,"ver":3,"info":{"isOpen":true}})", Value(), Value(), Value(), true, 1, true,
     std::nullopt, false, false},
    {"isOpen true from false opens and notifies", R"({"success":true,"ver":3,"info":{"isOpen":1}})",
     Value(), false, Value(), true, 1, true, std::nullopt, false, false},
    {"isOpen true while already true does not notify",
     R"({"success":true,"ver":3,"info":{"isOpen":true}})", Value(), true, Value(), true, 0, true,
     std::nullopt, false, false},
    {"isOpen absent closes", R"({"success":true,"ver":3,"info":{}})", Value(), true, Value(), false,
     0, true, std::nullopt, false, false},
    {"isOpen false closes", R"({"success":true,"ver":3,"info":{"isOpen":false}})", Value(), true,
     Value(), false, 0, true, std::nullopt, false, false},
    {"content a, b is joined", R"({"success":true,"ver":3,"info":{"content":["a","b"]}})", Value(),
     Value(), Value(), false, 0, true, "a;\nb", true, false},
    {"one line has no separator", R"({"success":true,"ver":3,"info":{"content":["only"]}})",
     Value(), Value(), Value(), false, 0, true, "only", true, false},
    {"empty content is an empty text without notes",
     R"({"success":true,"ver":3,"info":{"content":[]}})", Value(), Value(), Value(), false, 0, true,
     "", false, false},
    {"empty lines join to separators only",
     R"({"success":true,"ver":3,"info":{"content":["",""]}})", Value(), Value(), Value(), false, 0,
     true, ";\n", true, false},
    {"content that is no array gives no text",
     R"({"success":true,"ver":3,"info":{"content":"a;b"}})", Value(), Value(), Value(), false, 0,
     true, std::nullopt, false, false},
    {"non-text lines are rendered", R"({"success":true,"ver":3,"info":{"content":["v",2]}})",
     Value(), Value(), Value(), false, 0, true, "v;\n2", true, false},
    {"forced update", R"({"success":true,"ver":5,"info":{"hasForce":true,"content":["x"]}})",
     Value(), Value(), true, false, 0, true, "x", true, true},
    {"hasForce as text", R"({"success":true,"ver":3,"info":{"hasForce":"yes"}})", Value(), Value(),
     Value(), false, 0, true, std::nullopt, false, true},
};

TEST(UpdateReplyTest, SettingsNotificationAndNotesOfEachReply) {
  for (const ReplyCase& c : kReplyCases) {
    SCOPED_TRACE(c.name);
    // A new platform for each case, so that no setting or observer carries over to the next.
    testing::TestPlatform platform;
    ScopedPlatform scope(platform);
    if (!c.needUpdateBefore.isNull())
      platform.standard.setObject(c.needUpdateBefore, keys::kNeedUpdate);
    if (!c.openAdsPageBefore.isNull())
      platform.standard.setObject(c.openAdsPageBefore, keys::kOpenAdsPage);
    int notifications = 0;
    platform.notifications.addObserver(&notifications, kOpenNotification, [&] { ++notifications; });

    const std::optional<Value> reply = readJson(c.reply);
    // A fatal failure here leaves the whole test, so the cases after it do not run.
    ASSERT_TRUE(reply.has_value());
    const std::optional<UpdateNotes> notes = applyUpdateReply(*reply);

    // A null expectation requires the key to be absent; a stored false would not match it.
    EXPECT_EQ(platform.standard.objectForKey(keys::kNeedUpdate), c.needUpdate);
    EXPECT_EQ(platform.standard.objectForKey(keys::kOpenAdsPage), c.openAdsPage);
    EXPECT_EQ(notifications, c.notifications);
    ASSERT_EQ(notes.has_value(), c.notesReturned);
    if (!notes) continue;
    EXPECT_EQ(notes->text, c.text);
    EXPECT_EQ(notes->hasNotes(), c.hasNotes);
    EXPECT_EQ(notes->hasForce, c.hasForce);
  }
}

TEST(UpdateReplyTest, StoredRequestVersionIsTheOneCompared) {
  testing::TestPlatform platform;
  ScopedPlatform scope(platform);
  platform.standard.setObject(7, keys::kReqVersion);

  // The equal version has to come first: once 8 has set NeedUpdate, a later 7 would not clear it
  // and the null check would fail. Against the default of 3, this 7 would already count as higher.
  applyUpdateReply(*readJson(R"({"success":true,"ver":7})"));
  EXPECT_TRUE(platform.standard.objectForKey(keys::kNeedUpdate).isNull());
  applyUpdateReply(*readJson(R"({"success":true,"ver":8})"));
  EXPECT_EQ(platform.standard.objectForKey(keys::kNeedUpdate), Value(true));
}

// The observers of the notification see the switch already stored (the settings menu reads it).
TEST(UpdateReplyTest, SwitchIsStoredBeforeTheNotificationGoesOut) {
  testing::TestPlatform platform;
  ScopedPlatform scope(platform);
  // Starts null, so the final comparison also fails if no notification arrives.
  Value seen;
  // The setting is read inside the observer because a read after the call would give true in
  // either order.
  platform.notifications.addObserver(
      &seen, kOpenNotification, [&] { seen = platform.standard.objectForKey(keys::kOpenAdsPage); });
  applyUpdateReply(*readJson(R"({"success":true,"ver":3,"info":{"isOpen":true}})"));
  EXPECT_EQ(seen, Value(true));
}

}  // namespace
}  // namespace vantrel
