#include "platform/host/binary_plist_reader.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/binary_plist_tree.h"
#include "platform/host/binary_plist_writer.h"
#include "platform/host/plist_value.h"
#include "platform/storable_date.h"

#include "plist_fixtures.h"

namespace vantrel {
namespace {

using namespace std::string_literals;
using testing::binaryPlistOfObjects;
using testing::libplistBinaryOf;

// The fixture's file with the byte `fromEnd` bytes before its end replaced: for damaged trailers.
std::string patched(std::string bytes, std::size_t fromEnd, char byte) {
  bytes[bytes.size() - fromEnd] = byte;
  return bytes;
}

// {"k": the object}, the object written by hand.
std::string dictionaryWith(const std::string& object) {
  return binaryPlistOfObjects({"\xD1\x01\x02"s, "\x51k", object});
}

std::string xmlPlist(const std::string& body) {
  return R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0">)" + body + "</plist>";
}

TEST(BinaryPlistReader, ReadsEveryKindOfObjectAsLibplistDoes) {
  const std::string eightBytesOfOnes(8, '\xFF');
  const std::vector<std::tuple<std::string, std::string, Value>> cases = {
      {"false", "\x08"s, false},
      {"true", "\x09"s, true},
      {"one-byte integer", "\x10\xFE"s, 254},
      {"two-byte integer", "\x11\x01\x00"s, 256},
      {"four-byte integer", "\x12\x00\x01\x00\x00"s, 65536},
      {"eight-byte integer is signed", "\x13"s + eightBytesOfOnes, -1},
      {"sixteen-byte integer keeps its low eight bytes",
       "\x14"s + std::string(7, '\0') + "\x01" + std::string(7, '\0') + "\x02", 2},
      {"four-byte real", "\x22\x3F\xC0\x00\x00"s, 1.5},
      {"eight-byte real", "\x23\x40\x04\x00\x00\x00\x00\x00\x00"s, 2.5},
      {"date", "\x33\x41\xCD\xCD\x65\x00\x00\x00\x00"s, Date{kReferenceDateSince1970 + 1e9}},
      {"data", "\x43\x00\x01\xFF"s, Data{0, 1, 255}},
      {"empty data", "\x40"s, Data{}},
      {"ASCII string", "\x52hi"s, "hi"},
      {"long ASCII string", "\x5F\x10\x10" + std::string(16, 'a'), std::string(16, 'a')},
      {"UTF-8 in an ASCII string", "\x52\xC3\xA9"s, "\xC3\xA9"},
      {"UTF-16 string", "\x62\x5E\x7F\x54\x4A"s, "\xE5\xB9\xBF\xE5\x91\x8A"},
      {"UTF-16 surrogate pair", "\x62\xD8\x3D\xDE\xAB"s, "\xF0\x9F\x9A\xAB"},
      {"UID", "\x80\x07"s, 7},
      {"empty array", "\xA0"s, Array{}},
      {"empty dictionary", "\xD0"s, Dictionary{}},
  };
  for (const auto& [name, object, expected] : cases) {
    const std::string bytes = dictionaryWith(object);
    const Value whole(Dictionary{{"k", expected}});
    EXPECT_EQ(readBinaryPlist(bytes), whole) << name;
    EXPECT_EQ(valueFromPlistDataByLibplist(bytes), whole) << name;
  }
}

TEST(BinaryPlistReader, DamagedFilesAreNoValue) {
  const std::string good = dictionaryWith("\x51v");
  ASSERT_TRUE(readBinaryPlist(good));
  // {k: [[...[]...]]}, `levels` arrays deep.
  auto chainOfArrays = [](int levels) {
    using testing::referenceTo;
    std::vector<std::string> objects = {"\xD1" + referenceTo(1, 2) + referenceTo(2, 2), "\x51k"};
    for (int i = 0; i < levels; ++i)
      objects.push_back(i + 1 < levels ? "\xA1" + referenceTo(objects.size() + 1, 2) : "\xA0"s);
    return binaryPlistOfObjects(objects, 2);
  };
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""},
      {"another version", "bplist01" + good.substr(8)},
      {"no trailer", good.substr(0, good.size() - 1)},
      {"offset size 0", patched(good, 26, 0)},
      {"offset size 9", patched(good, 26, 9)},
      {"reference size 0", patched(good, 25, 0)},
      {"no objects", patched(good, 17, 0)},
      {"more objects than the table holds", patched(good, 17, 9)},
      {"top object beyond the last", patched(good, 9, 3)},
      {"offset table inside the header", patched(good, 1, 4)},
      {"offset table beyond the trailer", patched(good, 1, '\x7F')},
      {"offset into the offset table", binaryPlistOfObjects({"\xD1\x01\x02"s, "\x51k", ""})},
      {"reference beyond the last object", dictionaryWith("\xA1\x07"s)},
      {"array refers to itself", dictionaryWith("\xA1\x02"s)},
      {"dictionary refers to its parent", dictionaryWith("\xA1\x00"s)},
      {"string longer than the file", dictionaryWith("\x5F\x10\x7F"
                                                     "abc"s)},
      {"count with a marker that is no integer", dictionaryWith("\x5F\x22"s)},
      {"data longer than the file", dictionaryWith("\x4F\x11\x10\x00xy"s)},
      {"integer cut short", dictionaryWith("\x13\x01\x02"s)},
      {"real of another size", dictionaryWith("\x21\x01\x02"s)},
      {"date cut short", dictionaryWith("\x33\x01"s)},
      {"array longer than the file", dictionaryWith("\xAF\x10\x40\x01"s)},
      {"null", dictionaryWith("\x00"s)},
      {"fill byte", dictionaryWith("\x0F"s)},
      {"set", dictionaryWith("\xC1\x01"s)},
      {"marker of no kind", dictionaryWith("\x70"s)},
      {"key that is no string", binaryPlistOfObjects({"\xD1\x01\x02"s, "\x10\x01", "\x51v"})},
      {"not valid UTF-8", dictionaryWith("\x52\xC3\x28"s)},
      {"lone high surrogate", dictionaryWith("\x62\xD8\x3D\x00\x41"s)},
      {"high surrogate at the end", dictionaryWith("\x61\xD8\x3D"s)},
      {"lone low surrogate", dictionaryWith("\x61\xDE\xAB"s)},
      {"nested deeper than a store writes", chainOfArrays(kMaxNestingLevels + 1)},
  };
  // The check of a tree refuses each by itself, not only the general reader after it.
  auto isTree = [](const std::string& bytes) {
    const std::optional<PlistObjectTable> table = PlistObjectTable::of(bytes);
    return table && isPlistTree(*table, nullptr);
  };
  for (const auto& [name, bytes] : cases) {
    EXPECT_FALSE(readBinaryPlist(bytes)) << name;
    EXPECT_FALSE(isTree(bytes)) << name;
  }
  for (const auto& [name, bytes] : testing::plistsWithANul())
    if (bytes.starts_with("bplist00")) {
      EXPECT_FALSE(readBinaryPlist(bytes)) << name;
      EXPECT_FALSE(isTree(bytes)) << name;
    }
  EXPECT_TRUE(readBinaryPlist(chainOfArrays(kMaxNestingLevels)));
  EXPECT_TRUE(isTree(chainOfArrays(kMaxNestingLevels)));
}

// A file may refer to one object from many places. Each reference must not read it afresh: a
// chain of arrays that each hold the next one twice would otherwise take 2^levels steps. An
// object is read at most twice; from its second reference on, every reference shares it.
TEST(BinaryPlistReader, AnObjectReferredToManyTimesIsReadAtMostTwiceAndShared) {
  constexpr int kLevels = 60;
  std::vector<std::string> objects = {"\xD1\x01\x02"s, "\x51k"};
  for (int i = 0; i < kLevels; ++i) {
    const char next = static_cast<char>(objects.size() + 1);
    objects.push_back(i + 1 < kLevels ? "\xA2"s + next + next : "\x43xyz"s);
  }
  std::optional<Value> value = readBinaryPlist(binaryPlistOfObjects(objects));
  ASSERT_TRUE(value);
  const Value* level = &(*value)["k"][1];  // the second reference to the second level
  for (int i = 1; i + 1 < kLevels; ++i) {
    ASSERT_TRUE(level->isArray()) << i;
    ASSERT_EQ((*level)[0].asArray(), (*level)[1].asArray()) << i;
    level = &(*level)[0];
  }
  EXPECT_EQ(*level, Value(Data{'x', 'y', 'z'}));
}

// Sharing keeps the depth rule: an array that lies within the limit where it is first read may
// sit too deep where it is referred to again (read again, or kept from before).
TEST(BinaryPlistReader, ASharedObjectTooDeepWhereItIsReferredToAgainIsDamage) {
  using testing::referenceTo;
  constexpr int kWidth = 2;
  // Objects: 0 the top {a: C1, b: ..., c: ...}; 1-3 the keys; C1 ... Cn a chain of arrays, each
  // holding the next, Cn empty and at the deepest level allowed when reached from "a".
  constexpr std::size_t kChainStart = 4;
  constexpr int kChainLength = kMaxNestingLevels;
  auto fileWith = [&](int wrappersOfB, int wrappersOfC) {
    std::vector<std::string> objects = {"",
                                        "\x51"
                                        "a",
                                        "\x51"
                                        "b",
                                        "\x51"
                                        "c"};
    for (int i = 0; i < kChainLength; ++i)
      objects.push_back(i + 1 < kChainLength ? "\xA1" + referenceTo(kChainStart + i + 1, kWidth)
                                             : "\xA0"s);
    // Arrays around C2, nested `wrappers` deep; the outermost one's number.
    auto wrap = [&](int wrappers) {
      std::size_t inner = kChainStart + 1;
      for (int i = 0; i < wrappers; ++i) {
        objects.push_back("\xA1" + referenceTo(inner, kWidth));
        inner = objects.size() - 1;
      }
      return inner;
    };
    const std::size_t b = wrap(wrappersOfB), c = wrap(wrappersOfC);
    objects[0] = "\xD3" + referenceTo(1, kWidth) + referenceTo(2, kWidth) + referenceTo(3, kWidth) +
                 referenceTo(kChainStart, kWidth) + referenceTo(b, kWidth) + referenceTo(c, kWidth);
    return binaryPlistOfObjects(objects, kWidth);
  };
  // C2 is at level 2 under "a"; one wrapper keeps it there, two put it one level lower.
  EXPECT_TRUE(readBinaryPlist(fileWith(1, 1)));
  EXPECT_FALSE(readBinaryPlist(fileWith(2, 1))) << "read again too deep";
  EXPECT_FALSE(readBinaryPlist(fileWith(1, 2))) << "kept, then referred to too deep";
}

TEST(BinaryPlistReader, TextCountedOncePerReferenceMayNotExceedItsShareOfTheFile) {
  // One long text that an array refers to many times: each reference is a copy in memory.
  auto manyReferences = [](std::size_t references) {
    using testing::referenceTo;
    std::string array = "\xAF\x12" + referenceTo(references, 4);
    for (std::size_t i = 0; i < references; ++i) array += referenceTo(2, 2);
    return binaryPlistOfObjects({"\xD1" + referenceTo(1, 2) + referenceTo(3, 2), "\x51k",
                                 "\x5F\x11\x03\xE8" + std::string(1000, 'x'), array},
                                2);
  };
  // Fits: what a writer that shares texts up to kLongestSharedText bytes can make.
  std::optional<Value> few = readBinaryPlist(manyReferences(200));
  ASSERT_TRUE(few);
  EXPECT_EQ((*few)["k"].asArray()->size(), 200u);
  EXPECT_FALSE(readBinaryPlist(manyReferences(5000)));
  // The same count in the check of a tree, which such a file is.
  const std::string many = manyReferences(5000), fewer = manyReferences(200);
  EXPECT_TRUE(isPlistTree(*PlistObjectTable::of(fewer), nullptr));
  EXPECT_FALSE(isPlistTree(*PlistObjectTable::of(many), nullptr));
}

TEST(BinaryPlistReader, FilesOfLibplistsWriterReadAsLibplistReadsThem) {
  std::string manyStrings = "<array>";
  for (int i = 0; i < 300; ++i)
    manyStrings += "<string>entry " + std::to_string(i % 150) + "</string>";
  manyStrings += "</array>";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"every kind",
       "<dict><key>b</key><true/><key>i</key><integer>-7</integer><key>big</key><integer>"
       "9223372036854775807</integer><key>r</key><real>0.1</real><key>s</key><string>x &amp; "
       "y</string><key>u</key><string>\xE5\xB9\xBF\xE5\x91\x8A "
       "\xF0\x9F\x9A\xAB</string><key>d</key>"
       "<date>2026-12-18T21:00:00Z</date><key>old</key><date>1990-01-01T00:00:00Z</date><key>"
       "data</key><data>AAEC/w==</data><key>e</key><array/><key>f</key><dict/></dict>"},
      {"long texts and equal values",
       "<dict><key>long key of more than fourteen characters</key><string>" +
           std::string(300, 'z') +
           "</string><key>same1</key><array><integer>1</integer></array><key>same2</key><array>"
           "<integer>1</integer></array></dict>"},
      {"more than 255 objects", "<dict><key>list</key>" + manyStrings + "</dict>"},
      {"an array at the top",
       "<array><integer>1</integer><dict><key>a</key><false/></dict></array>"},
  };
  for (const auto& [name, body] : cases) {
    const std::string xml = xmlPlist(body);
    const std::string bytes = libplistBinaryOf(xml);
    std::optional<Value> byLibplist = valueFromPlistDataByLibplist(bytes);
    ASSERT_TRUE(byLibplist) << name;
    EXPECT_EQ(readBinaryPlist(bytes), byLibplist) << name;
    EXPECT_EQ(valueFromPlistData(xml), byLibplist) << name;
  }
}

TEST(BinaryPlistReader, WhatOurWriterWritesReadsBackEqualHereAndInLibplist) {
  Array wide;
  for (int i = 0; i < 70000; ++i) wide.emplace_back("entry " + std::to_string(i % 1000));
  const std::string longText(kLongestSharedText + 1, 'q');
  Array longTexts(500, Value(longText));
  const std::vector<std::pair<std::string, Value>> cases = {
      {"small", Dictionary{{"a", 1}, {"b", Array{true, 2.5, "x", Data{1}}}}},
      {"four-byte references", Dictionary{{"wide", wide}}},
      {"long texts written at each occurrence", Dictionary{{"long", longTexts}}},
      {"unicode keys", Dictionary{{"\xE5\xB9\xBF", 1}, {"\xF0\x9F\x9A\xAB", 2}}},
      {"dates", Dictionary{{"before 2001", Date{kReferenceDateSince1970 - 0.5}},
                           {"after", Date{1.8e9 + 0.25}}}},
  };
  for (const auto& [name, value] : cases) {
    const std::string bytes = writeBinaryPlist(value);
    EXPECT_EQ(readBinaryPlist(bytes), value) << name;
    EXPECT_EQ(valueFromPlistDataByLibplist(bytes), value) << name;
  }
}

// The values of a file live in one region that the last of them releases: a part taken out
// keeps what it refers to (texts kept from an earlier reference, data, shared keys) after the
// rest is gone.
TEST(BinaryPlistReader, APartTakenOutLivesOnAfterTheRest) {
  const std::string key(40, 'k'), text(50, 't');
  Array rules;
  for (int i = 0; i < 3; ++i) rules.emplace_back(Dictionary{{key, text}, {"data", Data{1, 2, 3}}});
  std::optional<Value> whole = readBinaryPlist(writeBinaryPlist(Dictionary{{"rules", rules}}));
  ASSERT_TRUE(whole);
  const Value last = (*whole)["rules"][2];
  whole.reset();
  EXPECT_EQ(last, Value(Dictionary{{key, text}, {"data", Data{1, 2, 3}}})) << describe(last);
}

}  // namespace
}  // namespace vantrel
