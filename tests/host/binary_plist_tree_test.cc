#include "platform/host/binary_plist_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/host/binary_plist_reader.h"
#include "platform/host/binary_plist_tree_check.h"
#include "platform/host/binary_plist_writer.h"
#include "platform/host/dictionary_plist_writer.h"
#include "platform/host/plist_value.h"

#include "plist_fixtures.h"

namespace vantrel {
namespace {

using namespace std::string_literals;
using testing::binaryPlistOfObjects;
using testing::everyKindOfValue;
using testing::fileOf;
using testing::referenceTo;
using testing::rulesOf;

bool isTree(const std::string& bytes) {
  const std::optional<PlistObjectTable> table = PlistObjectTable::of(bytes);
  return table && isPlistTree(*table, nullptr);
}

// Every file our writers make takes the fast way, and reads there as it was written, as libplist
// reads it too.
TEST(BinaryPlistTree, WhatOurWritersWriteIsATreeAndReadsAsWritten) {
  const std::string longText(kLongestSharedText + 1, 'q');
  const Dictionary store = {{"ContentBlockerList", Dictionary{{"ads", rulesOf(50)}}},
                            {"Counter", 3}};
  Dictionary changed = store;
  changed["Counter"] = 4;
  changed["Added"] = "later";
  DictionaryPlistWriter saves;
  saves.write(store);
  const std::vector<std::pair<std::string, std::string>> files = {
      {"every kind", writeBinaryPlist(everyKindOfValue())},
      {"texts shared and written at each occurrence",
       writeBinaryPlist(
           Dictionary{{"short", Array(30, Value("same"))}, {"long", Array(30, Value(longText))}})},
      {"UTF-16 keys and values",
       writeBinaryPlist(Dictionary{{"\xE5\xB9\xBF", "\xF0\x9F\x9A\xAB \xC3\xA9"}, {"k", 1}})},
      {"an array at the top", writeBinaryPlist(Array{1, Dictionary{{"a", false}}, "x"})},
      {"a store's file", fileOf(*DictionaryPlistWriter().write(store))},
      {"a store's file after a change", fileOf(*saves.write(changed))},
  };
  for (const auto& [name, bytes] : files) {
    EXPECT_TRUE(isTree(bytes)) << name;
    const Value read = readPlistTree(std::make_shared<const std::string>(bytes));
    EXPECT_EQ(read, valueFromPlistDataByLibplist(bytes)) << name;
  }
}

// Files that some other writer may make: the general reader reads them, as before.
TEST(BinaryPlistTree, FilesThatAreNoTreeAreReadByTheGeneralReader) {
  const std::vector<std::tuple<std::string, std::string, Value>> cases = {
      {"an array referred to twice",
       binaryPlistOfObjects({"\xD2\x01\x02\x03\x03"s,
                             "\x51"
                             "a",
                             "\x51"
                             "b",
                             "\xA1\x04"s, "\x51x"}),
       Dictionary{{"a", Array{"x"}}, {"b", Array{"x"}}}},
      {"data referred to twice",
       binaryPlistOfObjects({"\xD2\x01\x02\x03\x03"s,
                             "\x51"
                             "a",
                             "\x51"
                             "b",
                             "\x41z"}),
       Dictionary{{"a", Data{'z'}}, {"b", Data{'z'}}}},
      {"an array numbered before the array holding it",
       binaryPlistOfObjects({"\xD1\x01\x03"s, "\x51k", "\xA1\x04"s, "\xA1\x02"s, "\x10\x05"}),
       Dictionary{{"k", Array{Array{5}}}}},
      {"a text at the top", binaryPlistOfObjects({"\x52hi"s}), "hi"},
      {"a damaged object that nothing refers to",
       binaryPlistOfObjects({"\xD1\x01\x02"s, "\x51k", "\x10\x01", "\x52\x00\x00"s}),
       Dictionary{{"k", 1}}},
  };
  for (const auto& [name, bytes, expected] : cases) {
    EXPECT_FALSE(isTree(bytes)) << name;
    EXPECT_EQ(readBinaryPlist(bytes), expected) << name;
  }
  // {k: [5]} with the array numbered first: the top is object 3.
  std::string topLast = binaryPlistOfObjects({"\xA1\x02"s, "\x51k", "\x10\x05", "\xD1\x01\x00"s});
  topLast[topLast.size() - 9] = 3;
  EXPECT_FALSE(isTree(topLast));
  EXPECT_EQ(readBinaryPlist(topLast), Value(Dictionary{{"k", Array{5}}}));
}

// Text is checked several bytes at a time, reading on past its end: of every length around the
// widths read at once, with a NUL, a byte that begins no UTF-8 or a valid two-byte character in
// each place, as the last object before the offset table, both checks and the reader agree on
// what may be read.
TEST(BinaryPlistTree, TextOfAnyLengthIsCheckedInEveryPlace) {
  const auto stringObject = [](const std::string& text) {
    const std::string marker = text.size() < 15
                                   ? std::string(1, static_cast<char>(0x50 | text.size()))
                                   : "\x5F\x10"s + static_cast<char>(text.size());
    return marker + text;
  };
  const std::vector<std::pair<std::string, bool>> pieces = {
      {"\0"s, false}, {"\x80", false}, {"\xC3\xA9", true}};
  for (std::size_t length = 0; length <= 50; ++length) {
    for (std::size_t place = 0; place <= length; ++place) {
      for (const auto& [piece, readable] : pieces) {
        std::string text(length, 'a');
        const bool plain = place == length;
        if (!plain) text.replace(place, std::min(piece.size(), length - place), piece);
        if (text.size() != length) continue;
        const std::string bytes = binaryPlistOfObjects({"\xA1\x01"s, stringObject(text)});
        const bool expected = plain || readable;
        const std::string name = "length " + std::to_string(length) + ", at " +
                                 std::to_string(place) + ": " + (plain ? "plain" : piece);
        EXPECT_EQ(isTree(bytes), expected) << name;
        const std::optional<PlistObjectTable> table = PlistObjectTable::of(bytes);
        ASSERT_TRUE(table) << name;
        EXPECT_EQ(checkPlistTreeInParts(*table, nullptr, 1),
                  expected ? TreeCheckOutcome::Tree : TreeCheckOutcome::NoTree)
            << name;
        EXPECT_EQ(readBinaryPlist(bytes),
                  expected ? std::optional<Value>(Array{text}) : std::nullopt)
            << name;
      }
    }
  }
}

// A container is made when first asked for, once, whichever of the threads that ask at the same
// time comes first; all of them see the same elements, complete.
TEST(BinaryPlistTree, ContainersAreMadeOnceForThreadsAskingAtTheSameTime) {
  const Value written(Dictionary{{"lists", Array{rulesOf(300), rulesOf(200), rulesOf(100)}}});
  const std::optional<Value> read = readBinaryPlist(writeBinaryPlist(written));
  ASSERT_TRUE(read);
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  // What each thread found: the elements of the largest list, and whether all was as written.
  std::vector<const ValueArray*> rules(kThreads);
  std::vector<char> equal(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      rules[t] = (*read)["lists"][0].asArray();
      equal[t] = *read == written;
    });
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_TRUE(equal[t]) << t;
    EXPECT_EQ(rules[t], rules[0]) << t;
  }
}

// A part taken out before its elements were made keeps the file they are made from.
TEST(BinaryPlistTree, APartTakenOutIsMadeAfterTheRestIsGone) {
  const Value rules = rulesOf(20);
  std::optional<Value> whole = readBinaryPlist(writeBinaryPlist(Dictionary{{"rules", rules}}));
  ASSERT_TRUE(whole);
  const Value part = (*whole)["rules"];
  whole.reset();
  EXPECT_EQ(part, rules);
}

// The entries of the top as the dictionary writer takes them: where each one's objects lie.
TEST(BinaryPlistTree, TheLayoutNamesTheObjectsOfEachEntry) {
  // {a: [x, {y: 1}], b: 2}: 0 the top, 1-2 the keys, 3-6 a's objects, 7 b's value.
  const std::string bytes =
      binaryPlistOfObjects({"\xD2\x01\x02\x03\x07"s,
                            "\x51"
                            "a",
                            "\x51"
                            "b",
                            "\xA2\x04\x05"s, "\x51x", "\xD1\x06\x02"s, "\x51y", "\x10\x02"});
  const std::optional<PlistObjectTable> table = PlistObjectTable::of(bytes);
  ASSERT_TRUE(table);
  BinaryPlistLayout layout;
  ASSERT_TRUE(isPlistTree(*table, &layout));
  ASSERT_EQ(layout.entries.size(), 2u);
  const BinaryPlistLayout::Entry& a = layout.entries[0];
  EXPECT_EQ(std::make_tuple(a.key, a.keyNumber, a.valueNumber, a.lowestNumber, a.highestNumber),
            std::make_tuple("a"s, 1u, 3u, 1u, 6u));
  // b's value refers to nothing; {y: "b"} refers to b's key, which counts for a too.
  const BinaryPlistLayout::Entry& b = layout.entries[1];
  EXPECT_EQ(std::make_tuple(b.key, b.keyNumber, b.valueNumber, b.lowestNumber, b.highestNumber),
            std::make_tuple("b"s, 2u, 7u, 2u, 7u));
  EXPECT_EQ(std::make_tuple(layout.topNumber, layout.objectCount), std::make_tuple(0u, 8u));
}

}  // namespace
}  // namespace vantrel
