#include "platform/json_array_check.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/json.h"
#include "platform/json_text.h"

namespace vantrel {
namespace {

// The check over the parser's index of `text`; false when the index itself fails.
bool checked(const std::string& text) {
  static simdjson::dom::parser parser;
  const std::string padded = text + std::string(simdjson::SIMDJSON_PADDING, '\0');
  const std::string_view json(padded.data(), text.size());
  if (indexJsonText(parser, json) != simdjson::SUCCESS) return false;
  const auto& stages = *parser.implementation;
  return surelyNonEmptyArray(json, {stages.structural_indexes.get(), stages.n_structural_indexes});
}

std::string nested(int levels) {
  return std::string(levels, '[') + "1" + std::string(levels, ']');
}

// Whatever the check accepts the parser accepts as an array with elements; what it leaves
// undecided is either not that, or a text whose numbers or escapes only the parser can tell.
TEST(JsonArrayCheckTest, AcceptsOnlyNonEmptyArraysTheParserAccepts) {
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  };
  const Case cases[] = {
      {"a rule",
       R"([{"trigger":{"url-filter":"^https?://ads\\.example/"},"action":{"type":"block"}}])",
       true},
      {"white space everywhere", " [ { \"a\" : [ 1 , true ] } ,\n\t\"b\" ]\r\n", true},
      {"every simple escape", R"(["\" \\ \/ \b \f \n \r \t"])", true},
      {"escaped code points", R"(["\u00e9\u0410\uFFFF", "\u0000"])", true},
      {"literals", "[true,false,null]", true},
      {"short integers", "[0,-1,123456789012345678,-123456789012345678]", true},
      {"empty containers as elements", R"([{},[],{"a":{}},[[]]])", true},
      {"an empty string and key", R"([{"":""}])", true},
      {"nested as deep as checked", nested(kCheckedNesting - 1), true},

      {"an empty array", "[]", false},
      {"a top-level object", R"({"a":[1]})", false},
      {"a top-level string", R"("[1]")", false},
      {"a real", "[1.5]", false},
      {"an exponent", "[1e3]", false},
      {"an integer of 19 digits", "[1234567890123456789]", false},
      {"an integer beyond 64 bits", "[123456789012345678901234567890]", false},
      {"an escaped surrogate pair", R"(["\ud83d\ude00"])", false},
      {"a lone escaped surrogate", R"(["\udc00"])", false},
      {"nested deeper than checked", nested(kCheckedNesting + 1), false},

      {"a trailing comma", "[1,]", false},
      {"a leading comma", "[,1]", false},
      {"two commas", "[1,,2]", false},
      {"no comma", "[1 2]", false},
      {"two strings", R"(["a" "b"])", false},
      {"a string with bytes after it", R"(["a"x])", false},
      {"a key in an array", R"(["a":1])", false},
      {"a key without a value", R"([{"a"}])", false},
      {"a colon without a value", R"([{"a":}])", false},
      {"a key that is not a string", R"([{1:2}])", false},
      {"a trailing comma in an object", R"([{"a":1,}])", false},
      {"an object without commas", R"([{"a":1 "b":2}])", false},
      {"a misspelt literal", "[tru]", false},
      {"a literal run on", "[truex]", false},
      {"a capital literal", "[True]", false},
      {"a leading zero", "[01]", false},
      {"a lone minus", "[-]", false},
      {"a plus", "[+1]", false},
      {"an unknown escape", R"(["\x"])", false},
      {"a short code point", R"(["\u12"])", false},
      {"a code point that is not hex", R"(["\u12g4"])", false},
      {"a closing bracket too many", "[1]]", false},
      {"a closing bracket too few", "[[1]", false},
      {"an empty array unclosed", "[[]", false},
      {"mismatched brackets", "[{]}", false},
      {"an object closed by a bracket", R"([{"a":1]])", false},
      {"two documents", "[1] [2]", false},
      {"bytes after the array", "[1] x", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(checked(c.text), c.accepted) << c.name;
    if (c.accepted) {
      const std::optional<Value> parsed = readJson(c.text);
      ASSERT_TRUE(parsed && parsed->isArray()) << c.name;
      EXPECT_FALSE(parsed->asArray()->empty()) << c.name;
    }
  }
}

}  // namespace
}  // namespace vantrel
