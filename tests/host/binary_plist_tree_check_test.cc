#include "platform/host/binary_plist_tree_check.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/host/binary_plist_reader.h"
#include "platform/host/binary_plist_tree.h"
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

constexpr TreeCheckOutcome kTree = TreeCheckOutcome::Tree, kNoTree = TreeCheckOutcome::NoTree,
                           kUnsure = TreeCheckOutcome::Unsure;

// Small files leave the parts of several threads a few objects each, so that references,
// nesting and the stretches of the top's entries cross from part to part.
constexpr unsigned kMostThreadsTried = 6;

std::string described(const BinaryPlistLayout& layout) {
  std::string text = std::to_string(layout.topNumber) + " " + std::to_string(layout.objectCount) +
                     " " + std::to_string(layout.tableOffset) + " " +
                     std::to_string(layout.offsetSize) + " " + std::to_string(layout.referenceSize);
  for (const BinaryPlistLayout::Entry& entry : layout.entries)
    text += " [" + entry.key + " " + std::to_string(entry.keyNumber) + " " +
            std::to_string(entry.valueNumber) + " " + std::to_string(entry.lowestNumber) + " " +
            std::to_string(entry.highestNumber) + "]";
  return text;
}

// What the check on one thread (in one part) must say of a file, asked for a layout and not.
struct InOnePart {
  TreeCheckOutcome withLayout, withoutLayout;
};

// The check in parts says what the check of one object after the other (isPlistTree, for a
// file this small) says, with the same layout, or leaves the file to it; on one thread, what
// `expected` says.
void expectAgrees(const std::string& name, const std::string& bytes, InOnePart expected) {
  const std::optional<PlistObjectTable> table = PlistObjectTable::of(bytes);
  ASSERT_TRUE(table) << name;
  BinaryPlistLayout sequentialLayout;
  const bool tree = isPlistTree(*table, &sequentialLayout);
  for (unsigned threads = 1; threads <= kMostThreadsTried; ++threads) {
    BinaryPlistLayout layout;
    const TreeCheckOutcome outcome = checkPlistTreeInParts(*table, &layout, threads);
    if (threads == 1) {
      EXPECT_EQ(outcome, expected.withLayout) << name;
    }
    if (outcome == TreeCheckOutcome::Tree) {
      EXPECT_TRUE(tree) << name << ", " << threads << " threads";
      EXPECT_EQ(described(layout), described(sequentialLayout))
          << name << ", " << threads << " threads";
    } else if (outcome == TreeCheckOutcome::NoTree) {
      EXPECT_FALSE(tree) << name << ", " << threads << " threads";
    }
    const TreeCheckOutcome withoutLayout = checkPlistTreeInParts(*table, nullptr, threads);
    if (threads == 1) {
      EXPECT_EQ(withoutLayout, expected.withoutLayout) << name << ", no layout";
    }
    if (withoutLayout != TreeCheckOutcome::Unsure) {
      EXPECT_EQ(withoutLayout == TreeCheckOutcome::Tree, tree)
          << name << ", " << threads << " threads, no layout";
    }
  }
}

std::string repeated(std::string_view text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += text;
  return result;
}

// What our writers make is decided on any number of threads, as the store reads it.
TEST(BinaryPlistTreeCheck, DecidesWhatOurWritersWriteOnAnyNumberOfThreads) {
  const Dictionary store = {
      {"ContentBlockerList", Dictionary{{"ads", rulesOf(40)}, {"fonts", rulesOf(3)}}},
      {"Counter", 3},
      {"Data", Data{1, 2}},
      {"Words", Array{"x", "y"}}};
  Dictionary changed = store;
  changed["Counter"] = 4;
  changed["Added"] = Dictionary{{"later", Array{1, 2}}};
  DictionaryPlistWriter saves;
  saves.write(store);
  const std::string longText(100, 'q');
  const std::vector<std::pair<std::string, std::string>> files = {
      {"a store's file", fileOf(*DictionaryPlistWriter().write(store))},
      {"a store's file after a change", fileOf(*saves.write(changed))},
      {"every kind", writeBinaryPlist(everyKindOfValue())},
      {"long texts and UTF-16",
       writeBinaryPlist(Dictionary{{"long", Array(5, Value(longText))},
                                   {"\xE5\xB9\xBF", "\xF0\x9F\x9A\xAB \xC3\xA9" + longText}})},
      // Texts too long for the note of their length in the half word.
      {"very long texts",
       writeBinaryPlist(Dictionary{{"ascii", Array(3, Value(std::string(9000, 'v')))},
                                   {"utf-16", Array(3, Value(repeated("\xC3\xA9", 5000)))}})},
      {"an array at the top", writeBinaryPlist(Array{1, Dictionary{{"a", false}}, "x"})},
  };
  for (const auto& [name, bytes] : files) expectAgrees(name, bytes, {kTree, kTree});
}

// {k: [t, t, ...]} with `references` references to one text t of 1000 characters: each counts
// for the text the file may make.
std::string textsReferredTo(int references) {
  std::string array = "\xAF\x11"s + referenceTo(static_cast<std::size_t>(references), 2);
  for (int i = 0; i < references; ++i) array += referenceTo(3, 2);
  return binaryPlistOfObjects({"\xD1"s + referenceTo(1, 2) + referenceTo(2, 2), "\x51k", array,
                               "\x5F\x11"s + referenceTo(1000, 2) + std::string(1000, 't')},
                              2);
}

// Damage and files of other writers: never taken for a tree, each decided as the check of one
// object after the other decides it, or left to it.
TEST(BinaryPlistTreeCheck, NeverTakesWhatTheOtherCheckRefuses) {
  const std::vector<std::tuple<std::string, std::string, InOnePart>> cases = {
      {"a NUL in a key",
       binaryPlistOfObjects({"\xD1\x01\x02"s, "\x52k\0"s, "\x10\x01"}),
       {kNoTree, kNoTree}},
      {"a NUL in a value",
       binaryPlistOfObjects({"\xD1\x01\x02"s, "\x51k", "\xA1\x03"s, "\x52x\0"s}),
       {kNoTree, kNoTree}},
      {"invalid UTF-8",
       binaryPlistOfObjects({"\xD1\x01\x02"s, "\x51k", "\x52\xC3\x28"s}),
       {kNoTree, kNoTree}},
      {"a lone surrogate",
       binaryPlistOfObjects({"\xD1\x01\x02"s, "\x51k", "\x61\xD8\x00"s}),
       {kNoTree, kNoTree}},
      {"a reference beyond the objects",
       binaryPlistOfObjects({"\xD1\x01\x02"s, "\x51k", "\xA2\x01\x09"s}),
       {kNoTree, kNoTree}},
      {"an integer as a key",
       binaryPlistOfObjects({"\xD1\x01\x02"s, "\x10\x05", "\x10\x06"}),
       {kUnsure, kNoTree}},
      {"data as a key",
       binaryPlistOfObjects({"\xD1\x01\x02"s, "\x41z", "\x10\x06"}),
       {kUnsure, kNoTree}},
      {"an array holding itself",
       binaryPlistOfObjects({"\xD1\x01\x02"s, "\x51k", "\xA1\x02"s}),
       {kNoTree, kNoTree}},
      {"an array holding the one holding it",
       binaryPlistOfObjects({"\xD1\x01\x02"s, "\x51k", "\xA1\x03"s, "\xA1\x02"s}),
       {kNoTree, kNoTree}},
      {"the top referred to",
       binaryPlistOfObjects({"\xD1\x01\x02"s, "\x51k", "\xA1\x00"s}),
       {kNoTree, kNoTree}},
      {"an array referred to from two parts",
       binaryPlistOfObjects({"\xD2\x01\x02\x03\x04"s,
                             "\x51"
                             "a",
                             "\x51"
                             "b",
                             "\xA1\x05"s, "\xA1\x05"s, "\xA0"s}),
       {kUnsure, kNoTree}},
      {"data referred to twice",
       binaryPlistOfObjects({"\xD2\x01\x02\x03\x03"s,
                             "\x51"
                             "a",
                             "\x51"
                             "b",
                             "\x41z"}),
       {kNoTree, kNoTree}},
      {"a damaged date",
       binaryPlistOfObjects({"\xD1\x01\x02"s, "\x51k", "\x33\x00"s}),
       {kNoTree, kNoTree}},
      {"a text at the top", binaryPlistOfObjects({"\x52hi"s}), {kNoTree, kNoTree}},
      {"texts beyond the budget", textsReferredTo(5000), {kNoTree, kNoTree}},
      {"texts within the budget", textsReferredTo(500), {kTree, kTree}},
      {"a container that nothing refers to",
       binaryPlistOfObjects({"\xD1\x01\x02"s, "\x51k", "\x10\x01", "\xA0"s}),
       {kUnsure, kTree}},
      {"a container that nothing refers to among an entry's",
       binaryPlistOfObjects({"\xD1\x01\x02"s, "\x51k", "\xA0"s, "\xA1\x04"s, "\x51x"}),
       {kUnsure, kTree}},
      {"an entry's array holding another entry's",
       binaryPlistOfObjects({"\xD2\x01\x02\x03\x04"s,
                             "\x51"
                             "a",
                             "\x51"
                             "b",
                             "\xA1\x05"s, "\xA0"s, "\xA0"s}),
       {kUnsure, kTree}},
  };
  for (const auto& [name, bytes, inOnePart] : cases) expectAgrees(name, bytes, inOnePart);
}

// Nested arrays `levels` deep below the top dictionary: {k: [[...[1]...]]}.
std::string nested(int levels) {
  std::vector<std::string> objects = {"\xD1"s + referenceTo(1, 2) + referenceTo(2, 2), "\x51k"};
  for (int level = 0; level < levels; ++level)
    objects.push_back("\xA1"s + referenceTo(objects.size() + 1, 2));
  objects.push_back("\x10\x01");
  return binaryPlistOfObjects(objects, 2);
}

// The nesting is counted across parts: at the limit, or beyond it, decided alike.
TEST(BinaryPlistTreeCheck, CountsTheNestingAcrossParts) {
  expectAgrees("at the limit", nested(kMaxNestingLevels), {kTree, kTree});
  expectAgrees("beyond the limit", nested(kMaxNestingLevels + 1), {kNoTree, kNoTree});
  // Shallow nesting that every part holds some of.
  expectAgrees("shallow", nested(12), {kTree, kTree});
}

// A file large enough to be checked on several threads reads as written, with the layout that
// one thread gives.
TEST(BinaryPlistTreeCheck, ALargeStoreIsCheckedInPartsAndReadsAsWritten) {
  const Dictionary store = {
      {"ContentBlockerList", Dictionary{{"ads", rulesOf(15000)}, {"fonts", rulesOf(9000)}}},
      {"Counter", 7}};
  const std::string bytes = fileOf(*DictionaryPlistWriter().write(store));
  ASSERT_GT(treeCheckThreadsFor(bytes.size()), 1u);
  const std::optional<PlistObjectTable> table = PlistObjectTable::of(bytes);
  ASSERT_TRUE(table);
  BinaryPlistLayout inOne, inParts;
  EXPECT_EQ(checkPlistTreeInParts(*table, &inOne, 1), TreeCheckOutcome::Tree);
  ASSERT_TRUE(isPlistTree(*table, &inParts));
  EXPECT_EQ(described(inParts), described(inOne));
  EXPECT_EQ(readBinaryPlist(bytes), Value(store));
}

}  // namespace
}  // namespace vantrel
