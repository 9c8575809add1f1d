/*
 * Runs a fetch of the blocker lists from the server's reply to the group store, against an
 * in-memory platform. The fixture encrypts a JSON text, encodes it in base64 and serves it as the
 * answer, then queues the fetch on the main queue and runs the loop until idle, so results and
 * store can be compared at once. kSevenLists is the reference reply and storedLists() is what must
 * be stored for it; the tests vary one member of that reply, make the save fail or break the
 * response itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contentblock/content_blocker_lists.h"
#include "platform/crypto.h"
#include "platform/json.h"
#include "store/data_manager.h"
#include "store/settings_keys.h"
#include "support/test_platform.h"

namespace vantrel {
namespace {

using Kind = ContentBlockerLists::ListFetchResult::Kind;

constexpr char kSevenLists[] = R"({"success": true, "ver": 4,
  "ads": ["ads.example"], "privacy": ["tracker.example"], "image": [], "font": ["fonts.example"],
  "popUps": ["pop.example"], "cookies": ["cookie.example"], "sexWeb": ["adult.example"]})";

// The names differ between reply and store: "privacy", "image", "font" and "sexWeb" gain an "s",
// while "ads", "popUps" and "cookies" keep theirs. The empty image list is stored as an empty
// array, not left out, and "success" and "ver" are not stored.
Value storedLists() {
  return Dictionary{{"ads", Array{"ads.example"}},
                    {"privacys", Array{"tracker.example"}},
                    {"images", Array{}},
                    {"fonts", Array{"fonts.example"}},
                    {"popUps", Array{"pop.example"}},
                    {"cookies", Array{"cookie.example"}},
                    {"sexWebs", Array{"adult.example"}}};
}

// The reply text with one member replaced (or removed, for a null value).
std::string withMember(const std::string& key, const Value& value) {
  // Both results are dereferenced unchecked, so kSevenLists has to stay a valid JSON object.
  Dictionary reply = *readJson(kSevenLists)->asDictionary();
  // Null means removal here, so a reply with a JSON null as a member cannot be built this way; the
  // case "a null list" spells its text out instead.
  if (value.isNull())
    reply.erase(key);
  else
    reply[key] = value;
  return *writeJson(reply, false);
}

class ListFetchTest : public ::testing::Test {
 protected:
  // The body runs after the members are built, so the store is forgotten when this test's platform
  // is already installed.
  ListFetchTest() : scoped_(platform_) { DataManager::forgetGroupStoreForTesting(); }

  testing::MemoryStore& group() {
    return *platform_.suiteStore(platform_.appConfig.applicationGroup());
  }
  Value stored() { return group().objectForKey(keys::kContentBlockerList); }

  // Answers every request with `response` and runs one fetch to its end; the results reported.
  std::vector<ContentBlockerLists::ListFetchResult> fetch(HttpResponse response) {
    // The responder stays in platform_ after this function returns, so it holds its own copy of
    // the response and not a reference to the parameter.
    platform_.https.responder = [response](const HttpRequest&) { return response; };
    std::vector<ContentBlockerLists::ListFetchResult> results;
    // The queued task and its callback capture `results` by reference, so the loop has to run
    // until idle before this function returns. An empty vector afterwards means that nothing was
    // reported; a second element would mean that one fetch reported twice.
    platform_.mainQueue().post([&] {
      lists_.fetchDataFromServer([&](const auto& result) { results.push_back(result); });
    });
    platform_.loop.runUntilIdle();
    return results;
  }
  std::vector<ContentBlockerLists::ListFetchResult> fetchReply(const std::string& json) {
    // The key comes from the same configuration that the platform under test carries, so a change
    // of the configured key needs no change here.
    const auto cipher = aes128EncryptWithKey(bytesOf(json), platform_.appConfig.payloadKey);
    return fetch({std::nullopt, 200, base64EncodeLines(*cipher)});
  }

  // The order of the members matters: scoped_ is built from platform_, and destruction in reverse
  // order ends lists_ and scoped_ while platform_ still exists.
  testing::TestPlatform platform_;
  ScopedPlatform scoped_;
  ContentBlockerLists lists_;
};

TEST_F(ListFetchTest, StoresTheSevenListsUnderTheGroupKeys) {
  const auto results = fetchReply(kSevenLists);

  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].kind, Kind::Stored);
  EXPECT_EQ(stored(), storedLists()) << describe(stored());
  // One save covers the seven lists together, not one save per list.
  EXPECT_EQ(group().synchronizeCount(), 1);
  ASSERT_EQ(platform_.https.sent().size(), 1u);
  // Only the path and the start of the query are compared; the value of the key is left open.
  EXPECT_NE(platform_.https.sent()[0].url.find("/adc/listAafari?key="), std::string::npos);
}

TEST_F(ListFetchTest, ARefusedReplyLeavesTheStoredListsAsTheyWere) {
  struct Case {
    const char* name;
    std::string reply;
    Kind kind;
    std::optional<std::string> missing;
  };
  // The third case sends the stored name "privacys" in the reply, which must not pass for
  // "privacy". The texts "no" and a missing "success" count as a refusal just like false.
  const Case cases[] = {
      {"six lists, no sexWeb", withMember("sexWeb", Value()), Kind::MissingList, "sexWeb"},
      {"a null list",
       R"({"success":true,"ads":null,"privacy":[],"image":[],"font":[],)"
       R"("popUps":[],"cookies":[],"sexWeb":[]})",
       Kind::MissingList, "ads"},
      {"privacy under the field's name",
       R"({"success":true,"ads":[],"privacys":[],"image":[],"font":[],"popUps":[],"cookies":[],)"
       R"("sexWeb":[]})",
       Kind::MissingList, "privacy"},
      {"success false", withMember("success", false), Kind::NotSuccess, std::nullopt},
      {"success as the text no", withMember("success", "no"), Kind::NotSuccess, std::nullopt},
      {"no success", withMember("success", Value()), Kind::NotSuccess, std::nullopt},
      {"a top-level array", R"([{"success":true}])", Kind::NotSuccess, std::nullopt},
  };
  const Value previous = Dictionary{{"ads", Array{"kept.example"}}};
  for (const Case& c : cases) {
    // The cases share one store, so the old lists are put back before each fetch.
    group().setObject(previous, keys::kContentBlockerList);
    // Taken after the setup, so that the comparison below covers this case's fetch alone.
    const int saves = group().synchronizeCount();

    const auto results = fetchReply(c.reply);

    ASSERT_EQ(results.size(), 1u) << c.name;
    EXPECT_EQ(results[0].kind, c.kind) << c.name;
    // The name reported is the reply's, as in "privacy", and not the stored "privacys"; it is
    // absent when the reply was refused for its "success".
    EXPECT_EQ(results[0].missingReplyKey, c.missing) << c.name;
    EXPECT_EQ(stored(), previous) << c.name;
    EXPECT_EQ(group().synchronizeCount(), saves) << c.name << ": nothing may be written";
  }
}

// Lists the group store cannot keep, or a save that fails, are reported, never as stored.
TEST_F(ListFetchTest, ListsTheStoreRefusesOrCannotSaveAreReportedAndTheStoredOnesStay) {
  struct Case {
    const char* name;
    std::string reply;
    bool failSave;
  };
  // The nulls sit inside a list whose key is present, so the result is NotStored and not
  // MissingList.
  const Case cases[] = {
      {"a JSON null inside a list", withMember("ads", Array{"a.example", Value()}), false},
      {"a null deep inside a list", withMember("font", Array{Dictionary{{"k", Value()}}}), false},
      {"the save fails", kSevenLists, true},
  };
  const Value previous = Dictionary{{"ads", Array{"kept.example"}}};
  for (const Case& c : cases) {
    group().setObject(previous, keys::kContentBlockerList);
    // Assigned in every pass, so a case with false also clears the flag.
    group().failSynchronize = c.failSave;

    const auto results = fetchReply(c.reply);

    ASSERT_EQ(results.size(), 1u) << c.name;
    EXPECT_EQ(results[0].kind, Kind::NotStored) << c.name;
    // After a failed save only the reported kind is checked; what the store then holds in memory
    // is left open.
    if (!c.failSave) {
      EXPECT_EQ(stored(), previous) << c.name;
    }
  }
}

TEST_F(ListFetchTest, EveryAcceptedReplyReplacesTheStoredListsAsAWhole) {
  group().setObject(storedLists(), keys::kContentBlockerList);
  ASSERT_EQ(fetchReply(kSevenLists).at(0).kind, Kind::Stored);
  // The count is 1 although setObject was called before, because only the fetch synchronizes.
  EXPECT_EQ(group().synchronizeCount(), 1) << "equal lists are stored again";

  // The stored lists get an extra "legacy" member and other ads. Merging the reply into them would
  // keep "legacy"; the comparison below holds only if the whole dictionary is replaced.
  Dictionary older = *storedLists().asDictionary();
  older["legacy"] = Array{"x"};
  older["ads"] = Array{"old.example"};
  group().setObject(older, keys::kContentBlockerList);
  ASSERT_EQ(fetchReply(withMember("ads", Array{1, "mixed", Dictionary{}})).at(0).kind,
            Kind::Stored);
  Dictionary expected = *storedLists().asDictionary();
  expected["ads"] = Array{1, "mixed", Dictionary{}};  // passed on as received, unchecked
  EXPECT_EQ(stored(), Value(expected)) << describe(stored());
}

// Unlike a refused reply, which is reported with a kind, these failures never reach the callback,
// so the vector of results stays empty.
TEST_F(ListFetchTest, AFailedCallChangesNothingAndReportsNothing) {
  struct Case {
    const char* name;
    HttpResponse response;
  };
  const Case cases[] = {
      {"no connection", {"Could not connect to the server.", 0, std::nullopt}},
      {"server error", {std::nullopt, 500, "oops"}},
      {"undecipherable body", {std::nullopt, 200, "bm90IGVuY2lwaGVyZWQ="}},
  };
  const Value previous = storedLists();
  for (const Case& c : cases) {
    group().setObject(previous, keys::kContentBlockerList);
    EXPECT_TRUE(fetch(c.response).empty()) << c.name;
    EXPECT_EQ(stored(), previous) << c.name;
  }
  // Checked once for the three cases together, which works because the setObject calls in the loop
  // do not count as saves.
  EXPECT_EQ(group().synchronizeCount(), 0);
}

}  // namespace
}  // namespace vantrel
