/*
 * Checks the two conversions between values and property-list bytes, and the rule for what may be
 * stored. The core is a round trip: binaryPlistData() writes a value, valueFromPlistData() reads
 * it, and the result must equal the original in kind as well as in content. The other side is
 * refusal, where values that cannot be written and bytes that cannot be read both give an empty
 * optional.
 */
#include "platform/host/plist_value.h"

#include "platform/storable_value.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <limits>
#include <string>

#include "platform/storable_date.h"

#include "plist_fixtures.h"

namespace vantrel {
namespace {

// Besides ordinary samples this holds the extremes of a 64-bit integer and empty text, data and
// containers. Its encoded form also serves as the intact file that a later test cuts short.
Value everyKind() {
  return Value(Dictionary{
      {"true", true},
      {"false", false},
      {"zero", 0},
      {"negative", std::int64_t{-5}},
      {"largest", std::numeric_limits<std::int64_t>::max()},
      {"smallest", std::numeric_limits<std::int64_t>::min()},
      {"real", 2.5},
      {"text", "plain"},
      {"unicode", "\xE5\xB9\xBF\xE5\x91\x8A \xF0\x9F\x9A\xAB"},  // 广告 and an emoji
      {"empty", ""},
      {"date", Date{1.8e9 + 0.25}},
      {"data", Data{0, 1, 2, 255}},
      {"emptyData", Data{}},
      {"list", Array{1, "two", Array{}, Dictionary{}}},
      {"nested", Dictionary{{"inner", Array{Dictionary{{"deep", true}}}}}},
  });
}

TEST(PlistValue, EveryKindOfValueSurvivesABinaryRoundTrip) {
  std::optional<std::string> bytes = binaryPlistData(everyKind());
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->substr(0, 8), "bplist00");
  std::optional<Value> back = valueFromPlistData(*bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, everyKind()) << describe(*back);
}

TEST(PlistValue, BooleansStayBooleansAndIntegersStayIntegers) {
  // All three stand for one, so just the kind tells them apart after reading.
  std::optional<Value> back = valueFromPlistData(*binaryPlistData(Value(Array{true, 1, 1.0})));
  ASSERT_TRUE(back);
  EXPECT_TRUE((*back)[0].isBoolean());
  EXPECT_TRUE((*back)[1].isInteger());
  EXPECT_TRUE((*back)[2].isReal());
}

// Property lists count dates from 2001; a date before it with a fraction, in particular, must
// not move by a second each time it is saved and read.
TEST(PlistValue, DatesReadBackEqualAfterEverySaveAndRead) {
  const Date dates[] = {
      {kReferenceDateSince1970 - 0.5},  // the second before 2001
      {kReferenceDateSince1970 - 1.5},
      {kReferenceDateSince1970 - 100.000001},
      {kReferenceDateSince1970 + 0.25},
      {6.31e8 + 0.123456789},  // 1990
      {1.8e9 + 0.987654321},   // 2027
      {4.1e9 + 0.1},           // 2099
      {-1e9 + 0.75},           // 1938
      {0},
  };
  for (const Date& date : dates) {
    Value value(Dictionary{{"AlertUpdateTime", date}});
    for (int round = 0; round < 3; ++round) {
      std::optional<std::string> bytes = binaryPlistData(value);
      ASSERT_TRUE(bytes) << date.secondsSince1970;
      std::optional<Value> back = valueFromPlistData(*bytes);
      ASSERT_TRUE(back) << date.secondsSince1970;
      EXPECT_EQ(*back, value) << std::setprecision(17) << date.secondsSince1970 << " round "
                              << round << ": " << describe(*back);
      // The next round saves what this one read, so the test covers repeated saves and not the
      // same one three times.
      value = *back;
    }
  }
}

TEST(PlistValue, LargeAndLongValuesSurviveABinaryRoundTrip) {
  Array many;
  for (int i = 0; i < 70000; ++i) many.emplace_back("entry " + std::to_string(i));  // 4-byte refs
  many.emplace_back("entry 1");  // written once, referred to twice
  // The sizes pass the points where the binary format changes its encoding. 255 and 256, 65535 and
  // 65536, 4294967295 and 4294967296 sit on both sides of one, two and four bytes. Sixteen keys,
  // like the long text, exceed the 14 that fit in a marker byte, so the count is written after it.
  const Value value(Dictionary{
      {"many", many},
      {"long text", std::string(300, 'x')},
      {"long unicode", "\xE5\xB9\xBF\xE5\x91\x8A " + std::string(40, 'y') + " \xF0\x9F\x9A\xAB"},
      {"long data", Data(1000, 7)},
      {"integers", Array{255, 256, 65535, 65536, std::int64_t{4294967295}, std::int64_t{4294967296},
                         -1, std::numeric_limits<std::int64_t>::min()}},
      {"many keys", Dictionary{{"a", 1},
                               {"b", 2},
                               {"c", 3},
                               {"d", 4},
                               {"e", 5},
                               {"f", 6},
                               {"g", 7},
                               {"h", 8},
                               {"i", 9},
                               {"j", 10},
                               {"k", 11},
                               {"l", 12},
                               {"m", 13},
                               {"n", 14},
                               {"o", 15},
                               {"p", 16}}},
  });
  std::optional<std::string> bytes = binaryPlistData(value);
  ASSERT_TRUE(bytes);
  std::optional<Value> back = valueFromPlistData(*bytes);
  ASSERT_TRUE(back);
  // Compared inside EXPECT_TRUE, so a failure does not print all 70001 entries.
  EXPECT_TRUE(*back == value);
}

TEST(PlistValue, ReadsXmlPropertyLists) {
  // The entity must come back as a plain &, and the line breaks between elements must not become
  // values.
  std::optional<Value> value = valueFromPlistData(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>a</key><integer>3</integer><key>b</key><array><true/>
<string>x &amp; y</string></array></dict></plist>)");
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, Value(Dictionary{{"a", 3}, {"b", Array{true, "x & y"}}}));
}

TEST(PlistValue, NullsCannotBeWritten) {
  // Null is refused at the top, in a list and inside nested dictionaries, so the whole value has
  // to be looked through before a write can count as a success.
  EXPECT_FALSE(binaryPlistData(Value()));
  EXPECT_FALSE(binaryPlistData(Value(Array{1, Value()})));
  EXPECT_FALSE(binaryPlistData(Value(Dictionary{{"a", Dictionary{{"b", Value()}}}})));
  EXPECT_FALSE(isStorableValue(Value(Array{Array{Value()}})));
  EXPECT_TRUE(isStorableValue(everyKind()));
}

TEST(PlistValue, AStringOrKeyWithANulIsNoValueRatherThanAnAbort) {
  using namespace std::string_literals;
  // The fixture builder makes files libplist reads when they hold no NUL.
  EXPECT_EQ(valueFromPlistData(testing::binaryPlistOfObjects({"\xD1\x01\x02"s, "\x51k", "\x52xy"})),
            Value(Dictionary{{"k", "xy"}}));
  // In UTF-16 each of these zero bytes is half of an ordinary character, so a search for zero
  // bytes would reject a good string. What counts is a NUL character.
  EXPECT_EQ(
      valueFromPlistData(testing::binaryPlistOfObjects({"\xD1\x01\x02"s, "\x51k", "\x62\0x\0y"s})),
      Value(Dictionary{{"k", "xy"}}));
  for (const auto& [name, bytes] : testing::plistsWithANul())
    EXPECT_FALSE(valueFromPlistData(bytes)) << name;
}

TEST(PlistValue, NestingBelowTheTopStopsAtTheLimitOfStoredValues) {
  auto nested = [](int levels) {
    Value value = 1;
    for (int i = 0; i < levels; ++i)
      value = i % 2 ? Value(Array{value}) : Value(Dictionary{{"k", value}});
    return value;
  };
  // The top dictionary itself is not counted: a value with exactly kMaxNestingLevels below a key
  // passes, and one level more is refused.
  const Value deepest = Dictionary{{"key", nested(kMaxNestingLevels)}};
  std::optional<std::string> bytes = binaryPlistData(deepest);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(valueFromPlistData(*bytes), deepest);
  EXPECT_FALSE(binaryPlistData(Dictionary{{"key", nested(kMaxNestingLevels + 1)}}));
  // Files nested deeper than any store writes (the writer refuses them) are damaged.
  auto xmlNested = [](int levels) {
    // Written as text, since binaryPlistData() gives nothing beyond the limit.
    std::string text = R"(<?xml version="1.0"?><plist version="1.0"><dict><key>k</key>)";
    for (int i = 0; i < levels; ++i) text += "<array>";
    text += "<true/>";
    for (int i = 0; i < levels; ++i) text += "</array>";
    return text + "</dict></plist>";
  };
  EXPECT_TRUE(valueFromPlistData(xmlNested(kMaxNestingLevels)));
  EXPECT_FALSE(valueFromPlistData(xmlNested(kMaxNestingLevels + 1)));
  // Far beyond the limit the reader still has to return, rather than run out of stack while
  // following the nesting.
  EXPECT_FALSE(valueFromPlistData(xmlNested(5000)));
}

TEST(PlistValue, DamagedOrForeignBytesAreNoValue) {
  const std::string whole = *binaryPlistData(everyKind());
  // A binary property list keeps its trailer at the very end, so even one missing byte shifts it
  // and the offsets no longer lead anywhere sensible.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""},
      {"header only", "bplist00"},
      {"truncated binary", whole.substr(0, whole.size() / 2)},
      {"last byte missing", whole.substr(0, whole.size() - 1)},
      {"json", R"({"a": 1})"},
      {"text", "hello"},
      {"truncated xml", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>"},
  };
  for (const auto& [name, bytes] : cases) EXPECT_FALSE(valueFromPlistData(bytes)) << name;
}

}  // namespace
}  // namespace vantrel
