/*
 * Checks the parser of .strings tables and the bundle that finds texts, information and resource
 * files in a directory. The parser tests feed it text directly; the bundle tests use either the
 * project's own resources or a small tree built in a temporary directory. A bundle is given its
 * preferred languages when it is made, and that choice decides both the texts it returns and the
 * .lproj directory it searches.
 */
#include "platform/host/host_bundle.h"

#include <gtest/gtest.h>

#include "host_test_util.h"
#include "platform/host/host_strings_table.h"
#include "support/test_platform.h"

namespace vantrel {
namespace {

using testing::writeFile;

TEST(StringsTable, ParsesTheStringsFormat) {
  // Starts with a UTF-8 byte order mark, which must not become part of the first entry. The
  // comments contain quotes and equals signs that must not be read as entries, and "unicode" mixes
  // an escape with plain UTF-8 bytes.
  const auto table = parseStringsTable(
      "\xEF\xBB\xBF/* A comment with \"quotes\" and = signs; */\n"
      "\"plain\" = \"Plain text\";\n"
      "// A line comment \"x\" = \"y\";\n"
      "\"escapes\" = \"say \\\"hi\\\"\\nback\\\\slash\\ttab\";\n"
      "  \"spaced\"\t=\n  \"value\" ;\n"
      "unquoted = bare.word-1;\n"
      "\"unicode\" = \"\\U4E2D\xE6\x96\x87\";\n"
      "\"twice\" = \"first\"; \"twice\" = \"second\";\n"
      "\"empty\" = \"\";\n");
  // A repeated key keeps its last value, and an empty value is still an entry. The escape U4E2D
  // becomes the three bytes E4 B8 AD.
  const std::map<std::string, std::string, std::less<>> expected = {
      {"plain", "Plain text"},
      {"escapes", "say \"hi\"\nback\\slash\ttab"},
      {"spaced", "value"},
      {"unquoted", "bare.word-1"},
      {"unicode", "\xE4\xB8\xAD\xE6\x96\x87"},
      {"twice", "second"},
      {"empty", ""},
  };
  EXPECT_EQ(table, expected);
}

TEST(StringsTable, UnicodeEscapesAreUtf16Units) {
  // The pair D83D DE00 is 0x10000 + 0x3D * 0x400 + 0x200 = U+1F600, in UTF-8 F0 9F 98 80. In
  // reverse order the two halves do not join, so each is replaced by itself. What follows a lone
  // half is still decoded: U0041 remains "A".
  const std::pair<const char*, const char*> cases[] = {
      {"\\U00e9", "\xC3\xA9"},
      {"\\UD83D\\UDE00", "\xF0\x9F\x98\x80"},  // a surrogate pair is one character
      {"\\ud83d\\ude00!", "\xF0\x9F\x98\x80!"},
      // A surrogate outside a pair has no UTF-8 form: U+FFFD stands for it.
      {"\\UD83D", "\xEF\xBF\xBD"},
      {"\\UDE00\\UD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\\UD83Dx", "\xEF\xBF\xBDx"},
      {"\\UD83D\\U0041",
       "\xEF\xBF\xBD"
       "A"},
      {"\\UD83D\\n", "\xEF\xBF\xBD\n"},
  };
  for (const auto& [escaped, expected] : cases) {
    const auto table = parseStringsTable(std::string("\"k\" = \"") + escaped + "\";");
    ASSERT_EQ(table.count("k"), 1u) << escaped;
    EXPECT_EQ(table.at("k"), expected) << escaped;
  }
}

TEST(StringsTable, StopsAtAMalformedEntryKeepingTheOnesBefore) {
  // Each text opens with the same good entry, followed by a broken one. In the first, "c" is well
  // formed again but must not appear: the parser does not pick up after an error.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"missing semicolon", "\"a\" = \"1\";\n\"b\" = \"2\"\n\"c\" = \"3\";"},
      {"unterminated string", "\"a\" = \"1\";\n\"b\" = \"2;\n"},
      {"unterminated comment", "\"a\" = \"1\";\n/* no end \"b\" = \"2\";"},
      {"missing equals", "\"a\" = \"1\";\n\"b\" \"2\";"},
      {"bad escape", "\"a\" = \"1\";\n\"b\" = \"\\Uzz12\";"},
  };
  for (const auto& [name, text] : cases) {
    const auto table = parseStringsTable(text);
    EXPECT_EQ(table.size(), 1u) << name;
    EXPECT_EQ(table.count("a"), 1u) << name;
  }
}

TEST(HostBundle, PicksTheStringTableOfTheFirstPreferredLanguage) {
  // A tag is shortened until a table fits: zh-Hans-CN gives zh-Hans, en-GB gives en. French has no
  // table, so the next language is tried, and English serves when none is left. "../en" is not
  // followed as a path and ends at English too.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"zh-Hans-CN", "en"}, "zh-Hans"},
      {{"zh-Hans"}, "zh-Hans"},
      {{"en-GB"}, "en"},
      {{"fr-FR", "zh-Hans-CN"}, "zh-Hans"},
      {{"fr"}, "en"},
      {{}, "en"},
      {{"../en"}, "en"},
  };
  for (const auto& [languages, localization] : cases) {
    HostBundle bundle(testing::sourceResources(), "com.vantrel.pro", languages);
    std::string shown = languages.empty() ? "(none)" : languages.front();
    EXPECT_EQ(bundle.localization(), localization) << shown;
    // Looks up a text that differs between the tables, so the name reported above and the table in
    // use are known to agree.
    EXPECT_EQ(bundle.localizedString("TBC_NO2"),
              localization == "en" ? "Me" : "\xE6\x88\x91\xE7\x9A\x84")
        << shown;
    // A missing key gives an empty text, not the key itself.
    EXPECT_EQ(bundle.localizedString("NoSuchKey"), "") << shown;
  }
}

TEST(HostBundle, EveryKeyHasATextInBothTables) {
  HostBundle english(testing::sourceResources(), "com.vantrel.pro", {"en"});
  HostBundle chinese(testing::sourceResources(), "com.vantrel.pro", {"zh-Hans"});
  // The files are parsed directly because the bundle returns an empty text for a missing key,
  // which would look the same as a key with an empty text.
  const auto englishKeys = parseStringsTable(
      testing::readFile(testing::sourceResources() / "en.lproj/Localizable.strings"));
  const auto chineseKeys = parseStringsTable(
      testing::readFile(testing::sourceResources() / "zh-Hans.lproj/Localizable.strings"));
  // The parser stops at the first malformed entry, and an empty table would let the loops below
  // pass without checking anything.
  ASSERT_GT(englishKeys.size(), 20u);
  for (const auto& [key, text] : englishKeys) {
    EXPECT_FALSE(english.localizedString(key).empty()) << key;
    EXPECT_EQ(chineseKeys.count(key), 1u) << "zh-Hans lacks " << key;
  }
  for (const auto& [key, text] : chineseKeys)
    EXPECT_EQ(englishKeys.count(key), 1u) << "en lacks " << key;
}

TEST(HostBundle, InfoDictionaryCarriesTheVersionAndTheConfiguredIdentifier) {
  // The identifier passed in takes the place of whatever the resources say; the other values come
  // from them.
  HostBundle bundle(testing::sourceResources(), "org.example.override", {"en"});
  Value info = bundle.infoDictionary();
  EXPECT_EQ(info["CFBundleShortVersionString"], Value("1.0"));
  EXPECT_EQ(info["CFBundleDisplayName"], Value("Vantrel Pro"));
  EXPECT_TRUE(info["CFBundleVersion"].isString());
  EXPECT_EQ(info["CFBundleIdentifier"], Value("org.example.override"));
  EXPECT_EQ(bundle.bundleIdentifier(), "org.example.override");
}

TEST(HostBundle, ResourcesByNameAndType) {
  testing::TempDir temp;
  const std::filesystem::path resources = temp.path() / "resources";
  writeFile(resources / "AdsBlockList.json", "[]");
  writeFile(resources / "noextension", "x");
  writeFile(resources / "zh-Hans.lproj" / "Localizable.strings", "\"k\" = \"v\";");
  writeFile(resources / "zh-Hans.lproj" / "Guide.html", "<p>");
  // A real file outside the resources, so that "../outside" fails because it leaves the directory
  // and not because nothing is there.
  writeFile(temp.path() / "outside.json", "[]");
  HostBundle bundle(resources, "com.vantrel.pro", {"zh-Hans-CN"});

  EXPECT_EQ(bundle.pathForResource("AdsBlockList", "json"), resources / "AdsBlockList.json");
  EXPECT_EQ(bundle.pathForResource("noextension", ""), resources / "noextension");
  // Asked for by its bare name, and found in the directory of the chosen language.
  EXPECT_EQ(bundle.pathForResource("Guide", "html"), resources / "zh-Hans.lproj" / "Guide.html");
  EXPECT_FALSE(bundle.pathForResource("AdsBlockList", "plist"));
  EXPECT_FALSE(bundle.pathForResource("zh-Hans", "lproj"));  // a directory is no resource
  EXPECT_FALSE(bundle.pathForResource("../outside", "json"));
  // Joining a directory with an absolute path yields the absolute path alone, so without a check
  // this would find the existing file.
  EXPECT_FALSE(bundle.pathForResource((resources / "AdsBlockList").string(), "json"));
  EXPECT_FALSE(bundle.pathForResource("", ""));

  // No Info.plist: an information dictionary with the identifier only.
  EXPECT_EQ(bundle.infoDictionary(), Value(Dictionary{{"CFBundleIdentifier", "com.vantrel.pro"}}));
}

}  // namespace
}  // namespace vantrel
