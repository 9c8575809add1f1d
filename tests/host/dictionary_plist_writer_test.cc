#include "platform/host/dictionary_plist_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/binary_plist_reader.h"
#include "platform/host/plist_value.h"

namespace vantrel {
namespace {

std::string fileOf(const std::vector<std::string_view>& pieces) {
  std::string bytes;
  for (std::string_view piece : pieces) bytes += piece;
  return bytes;
}

Value listOf(int entries, const std::string& prefix) {
  Array list;
  for (int i = 0; i < entries; ++i)
    list.emplace_back(
        Dictionary{{"trigger", Dictionary{{"url-filter", prefix + std::to_string(i)}}},
                   {"action", Dictionary{{"type", "block"}}}});
  return Value(std::move(list));
}

// One writer saves a store again and again, as a store does; after every change its file reads
// back as the whole dictionary, here and in libplist, whatever it kept from the saves before.
TEST(DictionaryPlistWriter, EveryWriteReadsBackAsTheWholeDictionaryAfterEachChange) {
  const Value bigList = listOf(3000, "||ads.example/");
  using Step = std::pair<std::string, std::function<void(Dictionary&)>>;
  const std::vector<Step> steps = {
      {"first write",
       [&](Dictionary& d) {
         d = {{"AdsList", bigList}, {"Counter", 0}};
       }},
      {"a small value at the end changes", [](Dictionary& d) { d["Counter"] = 1; }},
      {"the same again", [](Dictionary&) {}},
      {"a key before the others is added", [](Dictionary& d) { d["A"] = "first"; }},
      {"a value in the middle changes, later ones move",
       [](Dictionary& d) { d["AdsList"] = listOf(10, "other/"); }},
      {"the large list comes back", [&](Dictionary& d) { d["AdsList"] = bigList; }},
      {"an equal value in a new object", [](Dictionary& d) { d["A"] = std::string("first"); }},
      {"a key is removed", [](Dictionary& d) { d.erase("A"); }},
      {"references grow to four bytes",
       [](Dictionary& d) { d["Huge"] = listOf(25000, "||tracker.example/"); }},
      {"the huge list goes again", [](Dictionary& d) { d.erase("Huge"); }},
      {"a text longer than those that are shared",
       [](Dictionary& d) {
         d["Long"] = Array(3, Value(std::string(kLongestSharedText + 1, 'x')));
       }},
      {"a value equal to its key", [](Dictionary& d) { d["same"] = "same"; }},
      {"everything removed", [](Dictionary& d) { d.clear(); }},
      {"one key again", [](Dictionary& d) { d["Counter"] = 2; }},
  };
  DictionaryPlistWriter writer;
  Dictionary content;
  for (const auto& [name, change] : steps) {
    change(content);
    std::optional<std::vector<std::string_view>> pieces = writer.write(content);
    ASSERT_TRUE(pieces) << name;
    const std::string bytes = fileOf(*pieces);
    EXPECT_EQ(readBinaryPlist(bytes), Value(content)) << name;
    EXPECT_EQ(valueFromPlistDataByLibplist(bytes), Value(content)) << name;
  }
}

// Equal is not always the same: 0.0 and -0.0 are equal numbers written as other bytes.
TEST(DictionaryPlistWriter, AnEqualNumberWithOtherBytesIsWrittenAgain) {
  DictionaryPlistWriter writer;
  ASSERT_TRUE(writer.write({{"zero", 0.0}}));
  std::optional<std::vector<std::string_view>> pieces = writer.write({{"zero", -0.0}});
  ASSERT_TRUE(pieces);
  std::optional<Value> back = readBinaryPlist(fileOf(*pieces));
  ASSERT_TRUE(back);
  EXPECT_TRUE(std::signbit((*back)["zero"].doubleValue()));
}

TEST(DictionaryPlistWriter, AnEntryThatWouldNotReadBackIsRefusedAndTheWriterKeepsWorking) {
  DictionaryPlistWriter writer;
  const Dictionary good = {{"a", listOf(5, "x")}, {"b", 1}};
  ASSERT_TRUE(writer.write(good));
  const std::vector<std::pair<std::string, Dictionary>> refused = {
      {"null inside", {{"a", good.at("a")}, {"b", Array{1, Value()}}}},
      {"NUL in a key", {{"a", good.at("a")}, {std::string("b\0c", 3), 1}}},
      {"not UTF-8", {{"a", good.at("a")}, {"b", "\xC3\x28"}}},
      {"NaN", {{"a", good.at("a")}, {"b", std::nan("")}}},
  };
  for (const auto& [name, content] : refused) EXPECT_FALSE(writer.write(content)) << name;
  std::optional<std::vector<std::string_view>> pieces = writer.write(good);
  ASSERT_TRUE(pieces);
  EXPECT_EQ(readBinaryPlist(fileOf(*pieces)), Value(good));
}

}  // namespace
}  // namespace vantrel
