/*
 * Checks how the reply records turn a decoded JSON reply into typed fields, whatever types the
 * members arrive with. The main test puts each row of a table through readJson and then through
 * the records, which pins the conversions to boolean, 32-bit integer, raw value and object side by
 * side. The other tests pin which reply member feeds which category list, what a record holds when
 * the reply is not an object, and that setters work on a default-constructed record.
 */
#include <gtest/gtest.h>

#include <limits>

#include "net/ads_data.h"
#include "net/base_model.h"
#include "net/sar_data.h"
#include "net/upt_data.h"
#include "platform/json.h"

namespace vantrel {
namespace {

// One member value as every reading rule sees it: "success" (boolean), "ver" (integer), "list"
// (value as received) and "info" (object only). The value is given as JSON, as it arrives; an
// absent member is written as nothing.
TEST(ReplyRecordsTest, ReadingRulesOfAMember) {
  // The last two flags part at null and at objects: hasValue is false only for an absent or null
  // member, and hasInfo is true only for an object, even an empty one.
  struct Case {
    const char* member;  // JSON text of the member; "" for an absent member
    bool boolean;
    std::int32_t integer;
    bool hasValue;
    bool hasInfo;
  };
  // In these rows a nonzero number is true, so 0.4 is true although its integer is 0. A text is
  // true when, after white space, a sign and zeros, it goes on with a digit from 1 to 9, a "y" or
  // a "t": "-0y" is true, "abc12" is not. Whole numbers that fit signed 64 bits keep their low 32
  // bits, while 1e10, larger whole numbers and long texts clamp to the 32-bit limits.
  const Case cases[] = {
      {"", false, 0, false, false},
      {"null", false, 0, false, false},
      {"true", true, 1, true, false},
      {"false", false, 0, true, false},
      {"1", true, 1, true, false},
      {"0", false, 0, true, false},
      {"7", true, 7, true, false},
      {"7.9", true, 7, true, false},
      {"-7.9", true, -7, true, false},
      {"0.4", true, 0, true, false},
      {"-2147483648", true, std::numeric_limits<std::int32_t>::min(), true, false},
      {"4294967303", true, 7, true, false},  // 2^32 + 7 keeps its low 32 bits
      {"1e10", true, std::numeric_limits<std::int32_t>::max(), true, false},
      {"-1e10", true, std::numeric_limits<std::int32_t>::min(), true, false},
      {"18446744073709551615", true, std::numeric_limits<std::int32_t>::max(), true, false},
      {"\"1\"", true, 1, true, false},
      {"\"7\"", true, 7, true, false},
      {"\"no\"", false, 0, true, false},
      {"\"0\"", false, 0, true, false},
      {"\"\"", false, 0, true, false},
      {"\"yes\"", true, 0, true, false},
      {"\"Yes\"", true, 0, true, false},
      {"\"true\"", true, 0, true, false},
      {"\"TRUE\"", true, 0, true, false},
      {"\"false\"", false, 0, true, false},
      {"\"  -007x\"", true, -7, true, false},
      {"\" +0009\"", true, 9, true, false},
      {"\"000\"", false, 0, true, false},
      {"\"-0y\"", true, 0, true, false},
      {"\"12abc\"", true, 12, true, false},
      {"\"abc12\"", false, 0, true, false},
      {"\"99999999999\"", true, std::numeric_limits<std::int32_t>::max(), true, false},
      {"\"-99999999999\"", true, std::numeric_limits<std::int32_t>::min(), true, false},
      // Beyond 64 bits a text saturates as well, keeping its sign.
      {"\"9223372036854775807\"", true, std::numeric_limits<std::int32_t>::max(), true, false},
      {"\"9223372036854775808\"", true, std::numeric_limits<std::int32_t>::max(), true, false},
      {"\"18446744073709551623\"", true, std::numeric_limits<std::int32_t>::max(), true, false},
      {"\"-9223372036854775809\"", true, std::numeric_limits<std::int32_t>::min(), true, false},
      {"\"123456789012345678901234567890\"", true, std::numeric_limits<std::int32_t>::max(), true,
       false},
      {"\"\\n\\t 5\"", true, 5, true, false},
      {"[]", false, 0, true, false},
      {"[1]", false, 0, true, false},
      {"{}", false, 0, true, true},
      {"{\"isOpen\":1}", false, 0, true, true},
  };
  for (const Case& c : cases) {
    const std::string m = c.member;
    // The same text goes into all four members, so one row exercises every reading rule; an empty
    // text leaves the object without members.
    const std::string json = m.empty() ? "{}"
                                       : "{\"success\":" + m + ",\"ver\":" + m + ",\"list\":" + m +
                                             ",\"info\":" + m + "}";
    std::optional<Value> reply = readJson(json);
    // A row that is not valid JSON ends the whole test here, because the records below dereference
    // the optional.
    ASSERT_TRUE(reply) << json;

    const AdsData ads(*reply);
    EXPECT_EQ(BaseModel(*reply).status(), c.boolean) << json;
    EXPECT_EQ(ads.status(), c.boolean) << json;
    EXPECT_EQ(ads.version(), c.integer) << json;
    EXPECT_EQ(!ads.list().isNull(), c.hasValue) << json;
    if (c.hasValue) {
      EXPECT_EQ(ads.list(), (*reply)["list"]) << json;
    }

    const UptData update(*reply);
    EXPECT_EQ(update.status(), c.boolean) << json;
    EXPECT_EQ(update.version(), c.integer) << json;
    // The info field is either an object or null, never the odd value itself: for "[1]" the list
    // keeps the array while info must be null.
    EXPECT_EQ(update.info().isDictionary(), c.hasInfo) << json;
    EXPECT_EQ(update.info().isNull(), !c.hasInfo) << json;

    EXPECT_EQ(SarData(*reply).version(), c.integer) << json;
  }
}

// Four accessors differ in name from the member they read: privacys reads "privacy", images
// "image", fonts "font" and sexWebs "sexWeb". The members that do bear the accessor names hold
// "wrong", so a lookup by those names would show up.
TEST(ReplyRecordsTest, CategoryListsComeFromTheirReplyMembers) {
  std::optional<Value> reply = readJson(R"({
    "success": true, "ver": "3",
    "ads": ["a"], "privacy": ["p"], "image": ["i"], "font": ["f"],
    "popUps": ["u"], "cookies": ["c"], "sexWeb": ["s"],
    "privacys": ["wrong"], "images": ["wrong"], "fonts": ["wrong"], "sexWebs": ["wrong"]
  })");
  ASSERT_TRUE(reply);
  const SarData lists(*reply);
  EXPECT_TRUE(lists.status());
  EXPECT_EQ(lists.version(), 3);
  const std::pair<const char*, Value> fields[] = {
      {"ads", lists.ads()},         {"privacys", lists.privacys()}, {"images", lists.images()},
      {"fonts", lists.fonts()},     {"popUps", lists.popUps()},     {"cookies", lists.cookies()},
      {"sexWebs", lists.sexWebs()},
  };
  // Runs parallel to fields, so a list added there needs its expected entry at the same position
  // here.
  const char* expected[] = {"a", "p", "i", "f", "u", "c", "s"};
  for (std::size_t i = 0; i < std::size(fields); ++i)
    EXPECT_EQ(fields[i].second, Value(Array{Value(expected[i])})) << fields[i].first;
  // Read as received: the record shares the reply's list.
  EXPECT_EQ(lists.ads().asArray(), (*reply)["ads"].asArray());

  // With only the accessor names present the lists stay null, which shows that there is no
  // fallback to them.
  std::optional<Value> renamed = readJson(R"({"success": true, "privacys": ["p"], "sexWebs": []})");
  ASSERT_TRUE(renamed);
  EXPECT_TRUE(SarData(*renamed).privacys().isNull());
  EXPECT_TRUE(SarData(*renamed).sexWebs().isNull());
}

TEST(ReplyRecordsTest, ARecordOfAReplyThatIsNoObjectIsEmpty) {
  // The array wraps an object whose "success" is true, so a record that looked inside it would
  // report a true status. The text "success" and the number 1 check that a plain value is not
  // taken for the status either.
  for (const Value& reply : {Value(Array{Value(Dictionary{{"success", Value(true)}})}), Value(),
                             Value("success"), Value(1)}) {
    const SarData lists(reply);
    EXPECT_FALSE(lists.status()) << describe(reply);
    EXPECT_EQ(lists.version(), 0) << describe(reply);
    // The addresses stay valid because the accessors return references and lists lives until the
    // end of the loop body.
    for (const Value* field : {&lists.ads(), &lists.privacys(), &lists.images(), &lists.fonts(),
                               &lists.popUps(), &lists.cookies(), &lists.sexWebs()})
      EXPECT_TRUE(field->isNull()) << describe(reply);
    const UptData update(reply);
    EXPECT_FALSE(update.status()) << describe(reply);
    EXPECT_TRUE(update.info().isNull()) << describe(reply);
    const AdsData ads(reply);
    EXPECT_TRUE(ads.list().isNull()) << describe(reply);
  }
}

TEST(ReplyRecordsTest, SettersReplaceTheFields) {
  UptData update;
  update.setStatus(true);
  update.setVersion(9);
  // Reading "hasForce" back through info() shows that the object arrives with its content, not
  // merely that some value was set.
  update.setInfo(Value(Dictionary{{"hasForce", Value(true)}}));
  EXPECT_TRUE(update.status());
  EXPECT_EQ(update.version(), 9);
  EXPECT_TRUE(update.info()["hasForce"].boolValue());
}

}  // namespace
}  // namespace vantrel
