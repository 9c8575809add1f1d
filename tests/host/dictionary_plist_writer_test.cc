#include "platform/host/dictionary_plist_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/host/binary_plist_reader.h"
#include "platform/host/binary_plist_writer.h"
#include "platform/host/plist_value.h"

#include "plist_fixtures.h"

namespace vantrel {
namespace {

using testing::fileOf;

// The filters differ by their number while "trigger", "action" and "block" repeat: listOf(2, "x")
// has the filters x0 and x1. A list thus holds both texts that can be shared and texts that
// cannot.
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
  // The order matters: a step changes the dictionary that the one before left. The step with
  // 25,000 rules adds at least 25,000 filters, 25,000 trigger dictionaries and 25,000 rules, so
  // more than 65,535 objects, the most that two-byte references can number. Removing that list
  // makes the references small again, so entries kept from the wide file no longer fit as they
  // were.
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
         // One character past the limit, and three times over, so the repeated text is one the
         // writer does not share.
         d["Long"] = Array(3, Value(std::string(kLongestSharedText + 1, 'x')));
       }},
      {"a value equal to its key", [](Dictionary& d) { d["same"] = "same"; }},
      {"everything removed", [](Dictionary& d) { d.clear(); }},
      {"one key again", [](Dictionary& d) { d["Counter"] = 2; }},
  };
  // Declared outside the loop: a new writer for each step would have nothing kept from earlier
  // saves to get wrong.
  DictionaryPlistWriter writer;
  Dictionary content;
  for (const auto& [name, change] : steps) {
    change(content);
    std::optional<std::vector<std::string_view>> pieces = writer.write(content);
    ASSERT_TRUE(pieces) << name;
    const std::string bytes = fileOf(*pieces);
    EXPECT_EQ(readBinaryPlist(bytes), Value(content)) << name;
    // A second, independent reader catches a mistake that the writer and the reader above have in
    // common.
    EXPECT_EQ(valueFromPlistDataByLibplist(bytes), Value(content)) << name;
  }
}

// Equal is not always the same: 0.0 and -0.0 are equal numbers written as other bytes.
TEST(DictionaryPlistWriter, AnEqualNumberWithOtherBytesIsWrittenAgain) {
  DictionaryPlistWriter writer;
  ASSERT_TRUE(writer.write({{"zero", 0.0}}));
  // A writer that compared values with == would take the entry as unchanged and hand out the bytes
  // of 0.0 again.
  std::optional<std::vector<std::string_view>> pieces = writer.write({{"zero", -0.0}});
  ASSERT_TRUE(pieces);
  std::optional<Value> back = readBinaryPlist(fileOf(*pieces));
  ASSERT_TRUE(back);
  // Comparing with -0.0 would pass for 0.0 too; only the sign bit tells them apart.
  EXPECT_TRUE(std::signbit((*back)["zero"].doubleValue()));
}

TEST(DictionaryPlistWriter, AnEntryThatWouldNotReadBackIsRefusedAndTheWriterKeepsWorking) {
  DictionaryPlistWriter writer;
  const Dictionary good = {{"a", listOf(5, "x")}, {"b", 1}};
  ASSERT_TRUE(writer.write(good));
  // Each dictionary has the good "a" next to one bad entry. The key with a NUL is built with its
  // length, 3, since a plain C string would end at "b". In the text that is not UTF-8, C3
  // announces a second byte that 28 cannot be.
  const std::vector<std::pair<std::string, Dictionary>> refused = {
      {"null inside", {{"a", good.at("a")}, {"b", Array{1, Value()}}}},
      {"NUL in a key", {{"a", good.at("a")}, {std::string("b\0c", 3), 1}}},
      {"not UTF-8", {{"a", good.at("a")}, {"b", "\xC3\x28"}}},
      {"NaN", {{"a", good.at("a")}, {"b", std::nan("")}}},
  };
  for (const auto& [name, content] : refused) EXPECT_FALSE(writer.write(content)) << name;
  // The same writer again, after four refusals: nothing of the refused content may show up in this
  // file.
  std::optional<std::vector<std::string_view>> pieces = writer.write(good);
  ASSERT_TRUE(pieces);
  EXPECT_EQ(readBinaryPlist(fileOf(*pieces)), Value(good));
}

// After a read, the writer takes the entries of a file it laid out itself from the bytes read,
// and any other file's entries are encoded again: either way the first write reads back as the
// whole dictionary.
TEST(DictionaryPlistWriter, TheFirstWriteAfterAReadIsWholeWhoeverWroteTheFile) {
  using namespace std::string_literals;
  using testing::binaryPlistOfObjects;
  using testing::libplistBinaryOf;
  // Sets the number of the top object. A binary plist ends in a 32-byte trailer whose last two
  // fields are eight bytes each, big-endian: the top object, then the offset of the offset table.
  // The ninth byte from the end is therefore the lowest byte of the top object's number, enough
  // for numbers up to 255.
  auto topAt = [](std::size_t number, std::string file) {
    file[file.size() - 9] = static_cast<char>(number);
    return file;
  };
  const Dictionary ours = {{"AdsList", listOf(300, "||ads.example/")}, {"Counter", 0}};
  std::string oursAfterChanges;
  {
    DictionaryPlistWriter earlier;
    // Only the second write's file is used; this first one gives the writer entries to keep, so
    // that the second is laid out by a writer with a past.
    earlier.write(ours);
    Dictionary changed = ours;
    changed["A"] = "added before the others";
    changed["Counter"] = 5;
    oursAfterChanges = fileOf(*earlier.write(changed));
  }
  // Name, file, whether the writer takes its entries (copies AdsList's bytes from it).
  const std::vector<std::tuple<std::string, std::string, bool>> files = {
      {"ours", fileOf(*DictionaryPlistWriter().write(ours)), true},
      {"ours after changes", oursAfterChanges, true},
      // libplist writes an equal text once in the whole file: the entries share "block".
      {"libplist's, entries sharing a text",
       libplistBinaryOf(writeBinaryPlist(
           Value(Dictionary{{"AdsList", ours.at("AdsList")}, {"Counter", 0}, {"Type", "block"}}))),
       false},
      // {a: [x], b: [x]}: both entries refer to one object.
      {"an object shared by two entries",
       binaryPlistOfObjects({"\xD2\x01\x02\x03\x04"s,
                             "\x51"
                             "a",
                             "\x51"
                             "b",
                             "\xA1\x05"s, "\xA1\x05"s, "\x51x"}),
       false},
      {"the same key twice",
       binaryPlistOfObjects({"\xD2\x01\x01\x02\x03"s,
                             "\x51"
                             "a",
                             "\x10\x01", "\x10\x02"}),
       false},
      {"the top not first",
       topAt(2, binaryPlistOfObjects({"\x51"
                                      "a",
                                      "\x10\x01", "\xD1\x00\x01"s})),
       false},
  };
  for (const auto& [name, file, taken] : files) {
    BinaryPlistLayout layout;
    std::optional<Value> read = readBinaryPlist(file, &layout);
    ASSERT_TRUE(read && read->isDictionary()) << name;
    DictionaryPlistWriter writer;
    // Held here as well, so that the addresses of the pieces can be compared with this string
    // below. The layout came from reading the same bytes, so its positions fit this copy.
    const auto kept = std::make_shared<const std::string>(file);
    writer.adopt(kept, layout, *read->asDictionary());
    Dictionary changed = *read->asDictionary();
    // Changes or adds one entry and leaves AdsList alone, so its old bytes can still serve.
    changed["Counter"] = 99;
    std::optional<std::vector<std::string_view>> pieces = writer.write(changed);
    ASSERT_TRUE(pieces) << name;
    const std::string bytes = fileOf(*pieces);
    EXPECT_EQ(readBinaryPlist(bytes), Value(changed)) << name;
    EXPECT_EQ(valueFromPlistDataByLibplist(bytes), Value(changed)) << name;
    // A view that starts inside the adopted string was taken from it, not encoded anew. The 1,000
    // bytes rule out small pieces: the 300 rules of AdsList are far longer, the handmade files far
    // shorter.
    const bool copied = std::any_of(pieces->begin(), pieces->end(), [&](std::string_view piece) {
      return piece.size() > 1000 && piece.data() >= kept->data() &&
             piece.data() < kept->data() + kept->size();
    });
    EXPECT_EQ(copied, taken) << name;
  }
}

}  // namespace
}  // namespace vantrel
