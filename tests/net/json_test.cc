#include "platform/json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string_view>
#include <limits>

namespace vantrel {
namespace {

TEST(WriteJsonTest, CompactTextOfEachKindOfValue) {
  struct Case {
    const char* name;
    Value value;
    const char* json;
  };
  const Case cases[] = {
      {"null", Value(), "null"},
      {"booleans stay booleans", Value(Array{Value(true), Value(false)}), "[true,false]"},
      {"integer limits",
       Value(Array{Value(std::numeric_limits<std::int64_t>::min()),
                   Value(std::numeric_limits<std::int64_t>::max())}),
       "[-9223372036854775808,9223372036854775807]"},
      {"reals in shortest form", Value(Array{Value(0.1), Value(-2.5), Value(1e300), Value(5e-324)}),
       "[0.1,-2.5,1e+300,5e-324]"},
      {"whole reals stay reals", Value(Array{Value(1.0), Value(-0.0), Value(1e15), Value(123.0)}),
       "[1.0,-0.0,1e+15,123.0]"},
      {"escapes", Value("q\" b\\ / \b\f\n\r\t \x01\x1f\x7f"),
       "\"q\\\" b\\\\ / \\b\\f\\n\\r\\t \\u0001\\u001f\x7f\""},
      {"UTF-8 as it is", Value("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"),
       "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
      {"embedded nul", Value(std::string_view("a\0b", 3)), "\"a\\u0000b\""},
      {"members in key order, keys escaped",
       Value(Dictionary{{"b", Value(Array{})}, {"a\n", Value(Dictionary{})}}),
       "{\"a\\n\":{},\"b\":[]}"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(writeJson(c.value, false), std::optional<std::string>(c.json)) << c.name;
}

TEST(WriteJsonTest, PrettyTextHasOneValuePerLine) {
  Value value(Dictionary{
      {"app_name", Value("Vantrel Pro")},
      {"list", Value(Array{Value(1), Value(Dictionary{{"k", Value()}}), Value(Array{})})},
      {"ver", Value(3)},
  });
  EXPECT_EQ(writeJson(value, true), std::optional<std::string>(R"({
  "app_name": "Vantrel Pro",
  "list": [
    1,
    {
      "k": null
    },
    []
  ],
  "ver": 3
})"));
}

TEST(WriteJsonTest, NothingForValuesJsonCannotHold) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<const char*, Value> cases[] = {
      {"date", Value(Date{1})},
      {"data deep inside", Value(Dictionary{{"a", Value(Array{Value(Data{1, 2})})}})},
      {"NaN", Value(Array{Value(nan)})},
      {"infinity", Value(-inf)},
      {"invalid UTF-8 string", Value(Dictionary{{"model", Value("iPhone\xff")}})},
      {"truncated UTF-8 sequence", Value("\xe2\x82")},
      {"invalid UTF-8 key", Value(Dictionary{{"\xc3", Value(1)}})},
  };
  for (const auto& [name, value] : cases) {
    EXPECT_EQ(writeJson(value, false), std::nullopt) << name;
    EXPECT_EQ(writeJson(value, true), std::nullopt) << name;
  }
}

TEST(ReadJsonTest, TypesOfTheValuesRead) {
  struct Case {
    const char* json;
    Value value;
  };
  const Case cases[] = {
      {"[true, false, null]", Value(Array{Value(true), Value(false), Value()})},
      {"[0, -7, 9223372036854775807, -9223372036854775808]",
       Value(Array{Value(0), Value(-7), Value(std::numeric_limits<std::int64_t>::max()),
                   Value(std::numeric_limits<std::int64_t>::min())})},
      {"[9223372036854775808, 18446744073709551615]",
       Value(Array{Value(9223372036854775808.0), Value(18446744073709551615.0)})},
      {"[18446744073709551616, -9223372036854775809, 123456789012345678901234567890]",
       Value(Array{Value(18446744073709551616.0), Value(-9223372036854775809.0),
                   Value(123456789012345678901234567890.0)})},
      {"[18446744073709551616, 0.12345678901234567890123, 1.5e-12345678901234567890]",
       Value(Array{Value(18446744073709551616.0), Value(0.12345678901234567890123), Value(0.0)})},
      {"[1.0, 7.9, 1e2, -0.5E-1]",
       Value(Array{Value(1.0), Value(7.9), Value(100.0), Value(-0.05)})},
      {R"({"s": "a\"\\\/\n\u00e9\ud83d\ude00", "n": null})",
       Value(Dictionary{{"s", Value("a\"\\/\n\xc3\xa9\xf0\x9f\x98\x80")}, {"n", Value()}})},
      {R"({"b": 1, "a": 2, "b": 3})", Value(Dictionary{{"a", Value(2)}, {"b", Value(3)}})},
      {" \r\n\t{}\n", Value(Dictionary{})},
      {"[\"12345678901234567890123 is text\"]",
       Value(Array{Value("12345678901234567890123 is text")})},
  };
  for (const Case& c : cases) {
    std::optional<Value> value = readJson(c.json);
    ASSERT_TRUE(value) << c.json;
    EXPECT_EQ(*value, c.value) << c.json << " read as " << describe(*value);
  }
}

// Read where it lies, behind the room it leaves after the text, a text gives what its copy gives.
TEST(ReadJsonTest, InPlaceReadsAsTheCopyReads) {
  const std::string_view texts[] = {
      "{}",
      R"({"b": 1, "a": [true, null, "a string longer than sixteen"], "b": 2})",
      "\xEF\xBB\xBF[1]",
      "[18446744073709551616, \"18446744073709551616\"]",
      "\"a bare string\"",
      "[1,",
      "",
  };
  for (std::string_view text : texts) {
    auto buffer = std::make_unique<std::uint8_t[]>(text.size() + kJsonPadding);
    std::copy(text.begin(), text.end(), buffer.get());
    std::fill_n(buffer.get() + text.size(), kJsonPadding, std::uint8_t{'1'});
    EXPECT_EQ(readJsonInPlace(std::move(buffer), text.size()), readJson(text)) << text;
  }
}

TEST(ReadJsonTest, TopLevelScalarsOnlyWhenAllowed) {
  for (const char* json : {"7", "\"text\"", "true", "null", "1.5"}) {
    EXPECT_EQ(readJson(json), std::nullopt) << json;
    EXPECT_TRUE(readJson(json, false)) << json;
  }
  EXPECT_EQ(readJson("\"text\"", false), std::optional<Value>(Value("text")));
  EXPECT_EQ(readJson("true", false), std::optional<Value>(Value(true)));
}

TEST(ReadJsonTest, NothingForTextThatIsNotJson) {
  const std::string_view cases[] = {
      "",
      "   ",
      "{",
      "[1,]",
      "{'a': 1}",
      "[1] [2]",
      "[NaN]",
      "[1e400]",
      "[01]",
      "{\"a\" 1}",
      "[\"unterminated]",
      "[\"bad \xff byte\"]",
      "[\"raw\ncontrol\"]",
      std::string_view("[1]\0", 4),
      "[-]",
      "[123456789012345678901234567890x]",
      "\xEF\xBB\xBF\xEF\xBB\xBF[1]",
      "[1]\xEF\xBB\xBF",
      " \xEF\xBB\xBF[1]",
  };
  for (std::string_view json : cases) EXPECT_EQ(readJson(json, false), std::nullopt) << json;
  EXPECT_EQ(readJson(std::string(1100, '[') + std::string(1100, ']')), std::nullopt) << "too deep";
}

TEST(ReadJsonTest, ALeadingByteOrderMarkIsNotPartOfTheText) {
  EXPECT_EQ(readJson("\xEF\xBB\xBF{\"a\": [1, 123456789012345678901234567890]}"),
            Value(Dictionary{{"a", Value(Array{Value(1), Value(1.2345678901234568e29)})}}));
  EXPECT_EQ(readJson("\xEF\xBB\xBF\"text\"", false), Value("text"));
}

// The stores keep values of the same depth, so that every reply that reads can be stored.
TEST(JsonTest, NestingEndsAtTheLevelsAStoredValueMayHave) {
  auto nested = [](int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += i % 2 ? "{\"k\":" : "[";
    text += "1";
    for (int i = levels - 1; i >= 0; --i) text += i % 2 ? "}" : "]";
    return text;
  };
  EXPECT_TRUE(readJson(nested(kMaxNestingLevels)));
  EXPECT_EQ(readJson(nested(kMaxNestingLevels + 1)), std::nullopt);
  EXPECT_EQ(readJson(nested(600)), std::nullopt);
}

TEST(JsonTest, WrittenValuesReadBackEqual) {
  Value value(Dictionary{
      {"reals",
       Value(Array{Value(0.1), Value(1.0 / 3), Value(1e-300), Value(1.7976931348623157e308),
                   Value(5e-324), Value(-0.0), Value(123456789.0)})},
      {"integers",
       Value(Array{Value(std::numeric_limits<std::int64_t>::min()), Value(0), Value(42)})},
      {"text", Value("tab\t quote\" \xe4\xb8\xad\xe6\x96\x87 \x01")},
      {"nested", Value(Array{Value(Dictionary{{"", Value(Array{Value(true), Value()})}})})},
  });
  for (bool pretty : {false, true}) {
    std::optional<std::string> json = writeJson(value, pretty);
    ASSERT_TRUE(json) << pretty;
    std::optional<Value> back = readJson(*json);
    ASSERT_TRUE(back) << *json;
    EXPECT_EQ(*back, value) << *json;
    EXPECT_TRUE(std::signbit((*back)["reals"][5].doubleValue())) << "negative zero";
  }
}

}  // namespace
}  // namespace vantrel
