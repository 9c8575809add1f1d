#include "platform/host/plist_value.h"

#include "platform/storable_value.h"

#include <gtest/gtest.h>

#include <limits>

#include "plist_fixtures.h"

namespace vantrel {
namespace {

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
  std::optional<Value> back = valueFromPlistData(*binaryPlistData(Value(Array{true, 1, 1.0})));
  ASSERT_TRUE(back);
  EXPECT_TRUE((*back)[0].isBoolean());
  EXPECT_TRUE((*back)[1].isInteger());
  EXPECT_TRUE((*back)[2].isReal());
}

TEST(PlistValue, ReadsXmlPropertyLists) {
  std::optional<Value> value = valueFromPlistData(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>a</key><integer>3</integer><key>b</key><array><true/>
<string>x &amp; y</string></array></dict></plist>)");
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, Value(Dictionary{{"a", 3}, {"b", Array{true, "x & y"}}}));
}

TEST(PlistValue, NullsCannotBeWritten) {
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
  const Value deepest = Dictionary{{"key", nested(kMaxNestingLevels)}};
  std::optional<std::string> bytes = binaryPlistData(deepest);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(valueFromPlistData(*bytes), deepest);
  EXPECT_FALSE(binaryPlistData(Dictionary{{"key", nested(kMaxNestingLevels + 1)}}));
  // Files nested deeper than any store writes (the writer refuses them) are damaged.
  auto xmlNested = [](int levels) {
    std::string text = R"(<?xml version="1.0"?><plist version="1.0"><dict><key>k</key>)";
    for (int i = 0; i < levels; ++i) text += "<array>";
    text += "<true/>";
    for (int i = 0; i < levels; ++i) text += "</array>";
    return text + "</dict></plist>";
  };
  EXPECT_TRUE(valueFromPlistData(xmlNested(kMaxNestingLevels)));
  EXPECT_FALSE(valueFromPlistData(xmlNested(kMaxNestingLevels + 1)));
  EXPECT_FALSE(valueFromPlistData(xmlNested(5000)));
}

TEST(PlistValue, DamagedOrForeignBytesAreNoValue) {
  const std::string whole = *binaryPlistData(everyKind());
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
