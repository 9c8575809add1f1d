#include "platform/value.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace vantrel {
namespace {

TEST(ValueTest, LenientConversions) {
  struct Case {
    const char* name;
    Value value;
    bool boolean;
    std::int64_t integer;
  };
  const Case cases[] = {
      {"null", Value(), false, 0},
      {"true", Value(true), true, 1},
      {"false", Value(false), false, 0},
      {"integer", Value(7), true, 7},
      {"zero", Value(0), false, 0},
      {"real truncates", Value(7.9), true, 7},
      {"negative real truncates toward zero", Value(-7.9), true, -7},
      {"string number", Value("  42abc"), true, 42},
      {"string with sign", Value("-3"), true, -3},
      {"string yes", Value("yes"), true, 0},
      {"string no", Value("no"), false, 0},
      {"string zeros then digit", Value("007"), true, 7},
      {"string at the 64-bit limit", Value("9223372036854775807"), true, INT64_MAX},
      {"string past the 64-bit limit saturates", Value("9223372036854775808"), true, INT64_MAX},
      {"string far past the 64-bit limit", Value("99999999999999999999999x"), true, INT64_MAX},
      {"string at the negative limit", Value("-9223372036854775808"), true, INT64_MIN},
      {"string past the negative limit", Value("-9223372036854775809"), true, INT64_MIN},
      {"string far past the negative limit", Value(" -123456789012345678901"), true, INT64_MIN},
      {"array", Value(Array{Value(1)}), false, 0},
      {"dictionary", Value(Dictionary{}), false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value.boolValue(), c.boolean) << c.name;
    EXPECT_EQ(c.value.integerValue(), c.integer) << c.name;
  }
}

TEST(ValueTest, ContainersAreSharedAndComparedByContent) {
  Value list(Array{Value("a"), Value(true), Value(Dictionary{{"k", Value(1)}})});
  Value copy = list;
  EXPECT_EQ(list.asArray(), copy.asArray());  // no deep copy
  EXPECT_EQ(list, Value(Array{Value("a"), Value(true), Value(Dictionary{{"k", Value(1)}})}));
  EXPECT_NE(Value(true), Value(1));  // a boolean is not an integer
  EXPECT_TRUE(list[2]["k"].isInteger());
  EXPECT_TRUE(list[9].isNull());
  EXPECT_TRUE(list["k"].isNull());
}

}  // namespace
}  // namespace vantrel
