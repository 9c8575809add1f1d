/*
 * Checks how an array Value becomes a set of host names and which names that set then covers. Each
 * test builds a Value, hands it to DomainList::fromValue and probes the result with covers() and
 * size(). The count matters beside the lookups, because it shows entries that were stored without
 * being asked for.
 */
#include "platform/host/dns/domain_list.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

Value listOf(std::initializer_list<Value> elements) {
  return Value(Array(elements));
}

TEST(DomainList, CoversListedNamesAndTheNamesBelowThem) {
  const DomainList list =
      DomainList::fromValue(listOf({"ads.example.com", "tracker.test", "Mixed.Case.ORG",
                                    "trailing.dot.net.", "  padded.example  "}));
  struct Case {
    const char* name;
    bool covered;
  } cases[] = {
      {"ads.example.com", true},
      {"x.ads.example.com", true},
      {"a.b.c.ads.example.com", true},
      {"example.com", false},
      {"bads.example.com", false},
      {"ads.example.com.evil", false},
      {"tracker.test", true},
      {"cdn.tracker.test", true},
      {"mixed.case.org", true},
      {"www.mixed.case.org", true},
      {"trailing.dot.net", true},
      {"padded.example", true},
      {"test", false},
      {"", false},
  };
  // A match has to end at a label boundary: x.ads.example.com is covered, while bads.example.com
  // and the parent example.com are not.
  for (const Case& c : cases) EXPECT_EQ(list.covers(c.name), c.covered) << c.name;
  EXPECT_EQ(list.size(), 5u);
}

TEST(DomainList, LeavesOutWhatIsNotAHostName) {
  // DNS limits a label to 63 bytes, so 64 is the shortest length that is too long.
  const std::string longLabel(64, 'a');
  // Every label here fits, but the whole is 4 * 63 + 4 dots + 1 = 257 characters, above the 253
  // that a name can have as text.
  const std::string longName = std::string(63, 'a') + "." + std::string(63, 'b') + "." +
                               std::string(63, 'c') + "." + std::string(63, 'd') + ".e";
  const DomainList list = DomainList::fromValue(
      listOf({"good.example", 42, Value(Array{Value("nested.example")}), Value(Dictionary{}), "",
              ".", "two..dots", "*.wild.example", "space in.example", "slash/example",
              longLabel + ".x", longName, "good.example", "GOOD.EXAMPLE", true}));
  // good.example is given twice and once more in capitals, and still counts once.
  EXPECT_EQ(list.size(), 1u);
  EXPECT_TRUE(list.covers("good.example"));
  EXPECT_FALSE(list.covers("nested.example"));
  EXPECT_FALSE(list.covers("wild.example"));
}

TEST(DomainList, ANonArrayIsAnEmptyList) {
  for (const Value& value : {Value(), Value("ads.example"), Value(Dictionary{{"a", Value(1)}})}) {
    const DomainList list = DomainList::fromValue(value);
    EXPECT_EQ(list.size(), 0u);
    EXPECT_FALSE(list.covers("ads.example"));
  }
}

TEST(DomainList, KeepsEveryNameOfALongList) {
  Array names;
  for (int i = 0; i < 20000; ++i) names.emplace_back("host" + std::to_string(i) + ".example");
  const DomainList list = DomainList::fromValue(Value(std::move(names)));
  EXPECT_EQ(list.size(), 20000u);
  // Steps of 997 probe 21 names, host0 to host19940.
  for (int i = 0; i < 20000; i += 997)
    EXPECT_TRUE(list.covers("a.host" + std::to_string(i) + ".example")) << i;
  EXPECT_FALSE(list.covers("host20000.example"));
  EXPECT_FALSE(list.covers("example"));
}

}  // namespace
}  // namespace vantrel
