/*
 * Checks the JSON writer and two readers, one that reads a view of the text and one that takes
 * over a buffer and unescapes within it. The tests are largely tables of text and Value; a loop
 * over kReaders sends a row through both readers, which are reached by the same signature. The
 * tables fix exact results, while a separate test compares the readers only with each other. The
 * last test sends a Value through the writer and back.
 */
#include "platform/json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string_view>

namespace vantrel {
namespace {

// readJsonInPlace of a copy of the text, behind which the room it needs holds digits (which must
// not be read as part of the text).
std::optional<Value> readInPlace(std::string_view text, bool containersOnly = true) {
  auto buffer = std::make_unique<std::uint8_t[]>(text.size() + kJsonPadding);
  std::copy(text.begin(), text.end(), buffer.get());
  // The digits expose an overrun: "7" followed by this filling would read as 71 or more if the
  // reader did not stop at the size it is given.
  std::fill_n(buffer.get() + text.size(), kJsonPadding, std::uint8_t{'1'});
  return readJsonInPlace(std::move(buffer), text.size(), containersOnly);
}

// Both readers, which must agree on every text.
struct Reader {
  const char* name;
  // A function pointer carries no default arguments, so calls through it have to state
  // containersOnly, although readInPlace has a default for it.
  std::optional<Value> (*read)(std::string_view text, bool containersOnly);
};
const Reader kReaders[] = {
    {"readJson",
     [](std::string_view text, bool containersOnly) { return readJson(text, containersOnly); }},
    {"readJsonInPlace", readInPlace},
};

TEST(WriteJsonTest, CompactTextOfEachKindOfValue) {
  struct Case {
    const char* name;
    Value value;
    const char* json;
  };
  // Whole reals keep a fraction or an exponent so that they read back as reals: 1.0 written as 1
  // would be an integer. The text with a nul is given with its length of 3, since a plain literal
  // would end at the nul. Byte 7F needs no escape in JSON and stays as it is.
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
  // Spaces and line breaks of the raw string count: two spaces for each level, an empty array kept
  // as [] and no line break after the last brace.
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
  // One unwritable value voids the whole text, however deep it lies; it is not left out or turned
  // into null. E2 82 are the first two bytes of a three-byte sequence.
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
  // Integers keep their type up to the 64-bit limits: 9223372036854775807 stays an integer,
  // 9223372036854775808 becomes a real. An exponent too small for a double gives 0.0, not a
  // refusal. Of two members with the same key the later wins, so b is 3. Digits inside a string,
  // as in the last row, must stay text however many they are.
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
  for (const Reader& reader : kReaders) {
    for (const Case& c : cases) {
      std::optional<Value> value = reader.read(c.json, true);
      ASSERT_TRUE(value) << reader.name << ": " << c.json;
      EXPECT_EQ(*value, c.value) << reader.name << ": " << c.json << " read as "
                                 << describe(*value);
    }
  }
}

// Read where it lies, the text is unescaped in place: a string that gets shorter must leave what
// follows it intact, and the values must outlive the buffer's owner giving it up.
TEST(ReadJsonTest, InPlaceReadsAsTheCopyReads) {
  // The escapes of the first string take 26 bytes of text and 10 once decoded (the surrogate pair
  // goes from 12 to 4). The string shrinks by 16 bytes, and the thirty c's behind it must still
  // come out whole.
  const std::string longEscapes = "[\"" + std::string(40, 'a') + "\\n\\u00e9\\ud83d\\ude00" +
                                  std::string(20, 'b') + "\\\"\\/\\t\", \"" + std::string(30, 'c') +
                                  "\"]";
  // Lists long enough that the values waiting for their container span several chunks of room,
  // and an object whose list of lists runs across them.
  std::string longLists = "{\"numbers\": [";
  for (int i = 0; i < 20000; ++i) longLists += (i ? "," : "") + std::to_string(i * 7 - 3);
  longLists += "], \"lists\": [";
  // Entry 7 is ["7", {"n": 2}]: the strings all differ, while the objects have just five forms and
  // recur throughout.
  for (int i = 0; i < 12000; ++i)
    longLists +=
        (i ? ",[\"" : "[\"") + std::to_string(i) + "\", {\"n\": " + std::to_string(i % 5) + "}]";
  longLists += "], \"last\": \"after the long lists, a text longer than sixteen\"}";
  const std::string_view texts[] = {
      "{}",
      longLists,
      R"({"b": 1, "a": [true, null, "a string longer than sixteen"], "b": 2})",
      R"({"k\u0065y": "v\u00e9", "key": "last", "sixteen bytes!!!": "seventeen bytes!!"})",
      R"(["\\\\\\", "after the escapes, still whole", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"])",
      longEscapes,
      "\xEF\xBB\xBF[1]",
      "[18446744073709551616, \"18446744073709551616\"]",
      "[1.5, -0, 2e-400, 123456789012345678901234567890]",
      "\"a bare string\"",
      "[1,",
      "[\"x",
      "[\"x\\",
      "[\"\\u12",
      "",
  };
  // Agreement is all that is checked here: for a truncated text both sides are nullopt, and the
  // bare string depends on containersOnly.
  for (std::string_view text : texts)
    for (bool containersOnly : {true, false})
      EXPECT_EQ(readInPlace(text, containersOnly), readJson(text, containersOnly)) << text;
}

// Small containers that recur through a long document (the same action in every rule) may be
// shared by the values read; containers that only look alike must still read as themselves.
TEST(ReadJsonTest, RecurringContainersKeepTheirOwnValues) {
  struct Element {
    const char* json;
    Value value;
  };
  // These differ in ways a loose comparison would overlook: the type or sign of a zero, [1]
  // against [1.0], or type with block against typ with eblock, whose letters run together alike.
  // Keep the order, since the checks below expect the negative zero as element 1 and the block
  // object as element 10.
  const Element elements[] = {
      {R"({"r":0.0})", Value(Dictionary{{"r", Value(0.0)}})},
      {R"({"r":-0.0})", Value(Dictionary{{"r", Value(-0.0)}})},
      {R"({"r":0})", Value(Dictionary{{"r", Value(0)}})},
      {R"({"r":false})", Value(Dictionary{{"r", Value(false)}})},
      {R"({"r":null})", Value(Dictionary{{"r", Value()}})},
      {R"({"r":"0"})", Value(Dictionary{{"r", Value("0")}})},
      {R"({"r":[1]})", Value(Dictionary{{"r", Value(Array{Value(1)})}})},
      {R"({"r":[1.0]})", Value(Dictionary{{"r", Value(Array{Value(1.0)})}})},
      {R"({"r":[]})", Value(Dictionary{{"r", Value(Array{})}})},
      {R"({"r":{}})", Value(Dictionary{{"r", Value(Dictionary{})}})},
      {R"({"s":{"type":"block"}})",
       Value(Dictionary{{"s", Value(Dictionary{{"type", Value("block")}})}})},
      {R"({"s":{"type":"block-cookies"}})",
       Value(Dictionary{{"s", Value(Dictionary{{"type", Value("block-cookies")}})}})},
      {R"({"s":{"typ":"eblock"}})",
       Value(Dictionary{{"s", Value(Dictionary{{"typ", Value("eblock")}})}})},
      {R"(["a text of more than sixteen bytes"])",
       Value(Array{Value("a text of more than sixteen bytes")})},
      {R"(["a text of more than sixteen bytez"])",
       Value(Array{Value("a text of more than sixteen bytez")})},
  };
  std::string json = "[";
  Array expected;
  for (int round = 0; round < 300; ++round) {
    for (const Element& element : elements) {
      json += json.size() > 1 ? "," : "";
      json += element.json;
      expected.push_back(element.value);
    }
  }
  json += "]";
  std::optional<Value> read = readInPlace(json);
  ASSERT_TRUE(read);
  // Refers into read, so it is valid only until the reset below; kept is copied out before that.
  const ValueArray& list = *read->asArray();
  ASSERT_EQ(list.size(), expected.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    ASSERT_EQ(list[i], expected[i]) << i << ": " << describe(list[i]);
    const Value& real = list[i]["r"];
    if (real.isReal()) {
      // Doubles 0.0 and -0.0 compare equal, so the sign is checked apart. Of the 15 elements just
      // 0 and 1 have a real directly under r; at i = 16, 16 % 15 is 1 and the sign must be
      // negative.
      EXPECT_EQ(std::signbit(real.doubleValue()), i % std::size(elements) == 1) << i;
    }
  }
  // A member taken out keeps what it needs, after the rest of the document is gone.
  const Value kept = list[10]["s"];
  read.reset();
  EXPECT_EQ(kept, Value(Dictionary{{"type", Value("block")}}));
}

TEST(ReadJsonTest, TopLevelScalarsOnlyWhenAllowed) {
  for (const Reader& reader : kReaders) {
    // Trying each text both ways shows that the refusal comes from its being a scalar and not from
    // bad JSON.
    for (const char* json : {"7", "\"text\"", "true", "null", "1.5", " -3 \n"}) {
      EXPECT_EQ(reader.read(json, true), std::nullopt) << reader.name << ": " << json;
      EXPECT_TRUE(reader.read(json, false)) << reader.name << ": " << json;
    }
    EXPECT_EQ(reader.read("\"text\"", false), std::optional<Value>(Value("text"))) << reader.name;
    EXPECT_EQ(reader.read("true", false), std::optional<Value>(Value(true))) << reader.name;
    EXPECT_EQ(reader.read(" -3 \n", false), std::optional<Value>(Value(-3))) << reader.name;
  }
}

TEST(ReadJsonTest, NothingForTextThatIsNotJson) {
  // Read with containersOnly off, so that no row is refused merely for being a scalar. The
  // explicit length of 4 takes in the nul after [1], which a plain literal would drop. In {"a":
  // [}] the brackets balance in number but not in order, and 1e400 is beyond the largest double.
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
      "[1}",
      "{\"a\": [}]",
      "{\"a\": 1]",
      "[\"a\"]]",
      "[,1]",
      "[1 2]",
      "[true:1]",
      "{\"a\": 1,}",
      "{\"a\": 1 \"b\": 2}",
      "{\"a\"}",
      "{1: 2}",
      "[tru]",
      "[truex]",
      "[nul]",
      "[\"tab\tinside\"]",
      "[\"\\x\"]",
      "[\"\\uzzzz\"]",
      "[\"\\udc00 lone low surrogate\"]",
      "[\"\\ud800 lone high surrogate\"]",
      "[\"\\ud800\\u0041\"]",
      "[\"after an escape\\n a bad \xc3\x28 byte\"]",
      "[\"a long string, truncated before its end, so that no quote closes it",
  };
  for (const Reader& reader : kReaders) {
    for (std::string_view json : cases)
      EXPECT_EQ(reader.read(json, false), std::nullopt) << reader.name << ": " << json;
    // Balanced and otherwise well formed, this text fails for its 1100 levels alone.
    EXPECT_EQ(reader.read(std::string(1100, '[') + std::string(1100, ']'), true), std::nullopt)
        << reader.name << ": too deep";
  }
}

TEST(ReadJsonTest, ALeadingByteOrderMarkIsNotPartOfTheText) {
  // The thirty-digit number becomes the nearest double, also when the text starts three bytes into
  // the input.
  EXPECT_EQ(readJson("\xEF\xBB\xBF{\"a\": [1, 123456789012345678901234567890]}"),
            Value(Dictionary{{"a", Value(Array{Value(1), Value(1.2345678901234568e29)})}}));
  EXPECT_EQ(readJson("\xEF\xBB\xBF\"text\"", false), Value("text"));
}

// The stores keep values of the same depth, so that every reply that reads can be stored.
TEST(JsonTest, NestingEndsAtTheLevelsAStoredValueMayHave) {
  // Even levels are lists and odd ones objects, so both kinds count towards the limit: nested(3)
  // is [{"k":[1]}]. The closing loop runs backwards to mirror the opening one.
  auto nested = [](int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += i % 2 ? "{\"k\":" : "[";
    text += "1";
    for (int i = levels - 1; i >= 0; --i) text += i % 2 ? "}" : "]";
    return text;
  };
  for (const Reader& reader : kReaders) {
    // The limit itself must pass and one level more must fail; the 1 in the middle is not a level.
    EXPECT_TRUE(reader.read(nested(kMaxNestingLevels), true)) << reader.name;
    EXPECT_EQ(reader.read(nested(kMaxNestingLevels + 1), true), std::nullopt) << reader.name;
    EXPECT_EQ(reader.read(nested(600), true), std::nullopt) << reader.name;
  }
}

TEST(JsonTest, WrittenValuesReadBackEqual) {
  // Gathers what is easily lost on the way: the largest and the smallest positive double, a third
  // that needs all its digits, an empty key and a control character.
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
    // Element 5 of the reals is the -0.0, whose sign the comparison of doubles does not see.
    EXPECT_TRUE(std::signbit((*back)["reals"][5].doubleValue())) << "negative zero";
  }
}

}  // namespace
}  // namespace vantrel
