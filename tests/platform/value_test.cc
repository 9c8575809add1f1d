/*
 * Checks the value type that carries settings and decoded JSON: its forgiving conversions, its
 * equality, and who keeps the memory alive. Copies share their content, and a part taken from a
 * decoded document stays usable after the document is gone, also across threads. Several tests
 * release things in a deliberate order so that a memory checker can notice a wrong owner.
 */
#include "platform/value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/json.h"

namespace vantrel {
namespace {

// The two conversions are independent: "yes" is true but has the integer 0. Leading spaces are
// skipped and reading stops at the first character that is no digit, so "  42abc" gives 42.
// Numbers outside 64 bits stop at the nearest limit instead of wrapping round: 9223372036854775808
// is one too many and gives INT64_MAX. Containers give false and 0, even with elements in them.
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
  // Built separately, so this equality can come from the content alone.
  EXPECT_EQ(list, Value(Array{Value("a"), Value(true), Value(Dictionary{{"k", Value(1)}})}));
  EXPECT_NE(Value(true), Value(1));  // a boolean is not an integer
  EXPECT_TRUE(list[2]["k"].isInteger());
  // Index 9 is past the three elements, and a text key does not fit an array; both read as null
  // rather than fail.
  EXPECT_TRUE(list[9].isNull());
  EXPECT_TRUE(list["k"].isNull());
}

TEST(ValueTest, TextsOfEveryLengthAroundTheInlineSize) {
  // Runs well past the inline size in both directions, so a text stored in place, one stored
  // elsewhere and the lengths at the border are all covered. The letter changes with the length:
  // 27 gives 27 times "b".
  for (std::size_t length = 0; length <= 40; ++length) {
    const std::string text(length, static_cast<char>('a' + length % 26));
    const Value built(text);
    // The index is typed because a bare 0 is also a null pointer constant and could be taken for a
    // key.
    const Value read = (*readJson("[\"" + text + "\"]"))[std::size_t{0}];
    EXPECT_EQ(built.asString(), std::optional<std::string_view>(text)) << length;
    EXPECT_EQ(read, built) << length;
    EXPECT_EQ(Value(std::string_view(text)), built) << length;
    EXPECT_EQ(Value(text.c_str()), built) << length;
    // One character more must make a difference, also where it moves the text past the inline
    // size.
    EXPECT_NE(Value(text + "!"), built) << length;
  }
}

TEST(ValueTest, ContainersConvertBackForChanges) {
  const Value reply = *readJson(R"({"b": [1, "a text longer than sixteen"], "a": {"k": true}})");
  // A copy of the array, so the push_back below does not touch the reply that shares the content.
  Array list = *reply["b"].asArray();
  list.push_back(Value(3));
  Dictionary members = *reply.asDictionary();
  members["c"] = Value(std::move(list));
  const Value changed(std::move(members));
  // The expected text has its members in another order than the reply, which must not matter for
  // equality.
  EXPECT_EQ(changed, *readJson(R"({"a": {"k": true}, "b": [1, "a text longer than sixteen"],
                                   "c": [1, "a text longer than sixteen", 3]})"))
      << describe(changed);
  EXPECT_EQ(reply["b"].asArray()->size(), 2u);  // the original stays as it was
}

// What is taken out of a decoded document keeps what it needs: the sanitizers see a read of
// released memory.
TEST(ValueTest, PartsOfADecodedDocumentOutliveIt) {
  std::optional<Value> reply = readJson(
      R"({"list": [{"rule": "a text longer than the inline size"}, "another long text here"],
          "map": {"a key longer than sixteen bytes": "and its value, long as well"}})");
  // Three parts are taken in different ways: a container to look into later, a text, and a
  // dictionary with a long key.
  Value list = (*reply)["list"];
  const Value text = list[1];
  const Value map = (*reply)["map"];
  // From here on the parts have to keep the memory alive by themselves.
  reply.reset();
  Value element = list[std::size_t{0}];
  // Drops the list as well, so the element taken from it must hold what it needs without its
  // parent.
  list = Value();
  EXPECT_EQ(*element["rule"].asString(), "a text longer than the inline size");
  EXPECT_EQ(*text.asString(), "another long text here");
  ASSERT_EQ(map.asDictionary()->size(), 1u);
  EXPECT_EQ(map.asDictionary()->begin()->first, "a key longer than sixteen bytes");
  EXPECT_EQ(map["a key longer than sixteen bytes"], Value("and its value, long as well"));
}

TEST(ValueTest, ADecodedDocumentIsSharedAndReleasedAcrossThreads) {
  std::string json = "[";
  for (int i = 0; i < 200; ++i)
    json += (i ? "," : "") + std::string(R"({"name": "an element with a long name )") +
            std::to_string(i) + R"(", "n": )" + std::to_string(i) + "}";
  std::optional<Value> reply = readJson(json + "]");
  std::vector<Value> taken(4);
  std::vector<std::thread> readers;
  // Reader t visits elements t, t + 4, t + 8 and so on, so the four never read the same element
  // but do share the document. Each writes to its own slot, and the vector keeps its size, so the
  // references stay valid.
  for (std::size_t t = 0; t < taken.size(); ++t)
    readers.emplace_back([list = *reply, &slot = taken[t], t] {
      for (std::size_t i = t; i < 200; i += 4) {
        const Value element = list[i];
        // Leaves early on a wrong element; the slot then lacks the last name and the comparison at
        // the end fails.
        if (element["n"].integerValue() != static_cast<std::int64_t>(i)) return;
        slot = element["name"];
      }
    });
  // The readers may still be running, so the document then lives on through their copies and the
  // names they took, and its last release may happen on any of the threads.
  reply.reset();
  for (std::thread& reader : readers) reader.join();
  // The last element of reader t is 196 + t: 196, 197, 198 and 199.
  for (std::size_t t = 0; t < taken.size(); ++t)
    EXPECT_EQ(taken[t], Value("an element with a long name " + std::to_string(196 + t))) << t;
}

}  // namespace
}  // namespace vantrel
