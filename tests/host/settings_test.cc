/*
 * Feeds loadHostSettings made-up environments and checks the HostSettings it returns, or the
 * refusal and the message it leaves. Values come from Config.plist in the resources directory, and
 * VANTREL_ variables override them. The fixture builds an environment as a map, points it at a
 * temporary directory and keeps the message in error_, which the refusal tests search for the name
 * of the offending variable, key or path. The LocaleLanguages tests need no fixture, as they call
 * the locale functions directly.
 */
#include "platform/host/settings.h"

#include <gtest/gtest.h>

#include "host_test_util.h"
#include "support/test_platform.h"

namespace vantrel {
namespace {

using testing::environmentOf;
using testing::readFile;
using testing::writeFile;

class SettingsTest : public ::testing::Test {
 protected:
  // The source tree's resources, a data root in the temporary directory, and `extra` on top.
  std::map<std::string, std::string> environment(std::map<std::string, std::string> extra = {}) {
    // emplace leaves a key alone that is already there, so a value passed in `extra` wins over
    // these two defaults. The data root test relies on this to name its own VANTREL_DATA_ROOT.
    extra.emplace("VANTREL_RESOURCES", testing::sourceResources().string());
    extra.emplace("VANTREL_DATA_ROOT", (dir_.path() / "root").string());
    return extra;
  }
  // An empty result means the settings were refused, and error_ then holds the reason. The map is
  // all that is handed over as the environment, so a test has to list every variable it depends
  // on.
  std::optional<HostSettings> load(std::map<std::string, std::string> variables) {
    return loadHostSettings(environmentOf(std::move(variables)), error_);
  }

  testing::TempDir dir_;
  std::string error_;
};

TEST_F(SettingsTest, DefaultsComeFromTheConfigurationFile) {
  // LANG=C names no language, so the list falls back to the single entry "en" checked below.
  std::optional<HostSettings> settings = load(environment({{"LANG", "C"}}));
  ASSERT_TRUE(settings) << error_;
  EXPECT_EQ(settings->config.bundleIdentifier, "com.vantrel.pro");
  EXPECT_EQ(settings->config.serverHost, "");
  // Only the sizes are checked: 16 bytes for the payload key and 9 for the salt, the same lengths
  // that overrides must have.
  EXPECT_EQ(settings->config.payloadKey.size(), 16u);
  EXPECT_EQ(settings->config.signatureSalt.size(), 9u);
  EXPECT_FALSE(settings->config.storeHost.empty());
  EXPECT_FALSE(settings->config.storeIdentifier.empty());
  EXPECT_NE(settings->config.supportMail.find('@'), std::string::npos);
  EXPECT_EQ(settings->device.machine, "");
  EXPECT_EQ(settings->device.systemVersion, "11.4");
  EXPECT_EQ(settings->device.screenWidth, 375);
  EXPECT_EQ(settings->device.languages, std::vector<std::string>{"en"});
  EXPECT_FALSE(settings->extraCaFile);
  EXPECT_EQ(settings->maxReplyBytes, 64u << 20);
  EXPECT_EQ(settings->tunnelFault, TunnelFault::None);
  EXPECT_EQ(settings->resources, testing::sourceResources());
  EXPECT_EQ(settings->dataRoot, dir_.path() / "root");
  // Loading creates the data root; the fixture only names the path and does not make the
  // directory.
  EXPECT_TRUE(std::filesystem::is_directory(dir_.path() / "root"));
  // The Info.plist agrees with the configured bundle identifier.
  EXPECT_NE(readFile(testing::sourceResources() / "Info.plist").find("com.vantrel.pro"),
            std::string::npos);
}

TEST_F(SettingsTest, EnvironmentOverridesEverySetting) {
  // The file has to exist before loading, because a path that leads nowhere is refused, as the
  // next test shows. Its text is no real certificate, so loading succeeds without parsing it.
  writeFile(dir_.path() / "ca.pem", "certificate");
  // The language list is split at commas, blanks around an entry are trimmed and the empty entry
  // after the last comma is dropped, so " zh-Hans-CN , en," gives two languages.
  std::optional<HostSettings> settings = load(environment({
      {"VANTREL_BUNDLE_ID", "org.example.other"},
      {"VANTREL_SERVER_HOST", "127.0.0.1:8443"},
      {"VANTREL_PAYLOAD_KEY", "ABCDEFGHIJKLMNOP"},
      {"VANTREL_SIGN_SALT", "123456789"},
      {"VANTREL_STORE_HOST", "store.example.test"},
      {"VANTREL_STORE_ID", "42"},
      {"VANTREL_SUPPORT_MAIL", "help@example.test"},
      {"VANTREL_CA_FILE", (dir_.path() / "ca.pem").string()},
      {"VANTREL_MAX_REPLY_BYTES", "1000"},
      {"VANTREL_MACHINE", "iPhone10,3"},
      {"VANTREL_SYSTEM_VERSION", "9.3.5"},
      {"VANTREL_SCREEN_WIDTH", "320.5"},
      {"VANTREL_LANGUAGES", " zh-Hans-CN , en,"},
      {"VANTREL_TUNNEL_FAULT", "reasserting"},
  }));
  ASSERT_TRUE(settings) << error_;
  EXPECT_EQ(settings->config.bundleIdentifier, "org.example.other");
  // The group is derived by putting "group." before the identifier, so overriding the identifier
  // moves the group too.
  EXPECT_EQ(settings->config.applicationGroup(), "group.org.example.other");
  EXPECT_EQ(settings->config.serverHost, "127.0.0.1:8443");
  EXPECT_EQ(settings->config.payloadKey, "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(settings->config.signatureSalt, "123456789");
  EXPECT_EQ(settings->config.storeHost, "store.example.test");
  EXPECT_EQ(settings->config.storeIdentifier, "42");
  EXPECT_EQ(settings->config.supportMail, "help@example.test");
  EXPECT_EQ(settings->extraCaFile, dir_.path() / "ca.pem");
  EXPECT_EQ(settings->maxReplyBytes, 1000u);
  EXPECT_EQ(settings->device.machine, "iPhone10,3");
  EXPECT_EQ(settings->device.systemVersion, "9.3.5");
  // 320.5 is held exactly in binary, so a comparison for equality works, and it shows that a width
  // need not be whole.
  EXPECT_EQ(settings->device.screenWidth, 320.5);
  EXPECT_EQ(settings->device.languages, (std::vector<std::string>{"zh-Hans-CN", "en"}));
  EXPECT_EQ(settings->tunnelFault, TunnelFault::Reasserting);
}

TEST_F(SettingsTest, MalformedOverridesAreRefusedWithoutShowingSecrets) {
  const std::string secretKey = "TOPSECRETKEY12345";  // 17 characters
  const std::string secretSalt = "SALTYSALT0";        // 10 characters
  // Each case holds the variable, a bad value and text the message must contain. The second key
  // has 16 characters but 17 bytes, as its last letter takes two bytes in UTF-8, so counting
  // characters would let it pass. Widths 319 and 1025 lie just outside the range and must be
  // answered with the range itself. The long row of nines does not fit in 64 bits.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"VANTREL_PAYLOAD_KEY", secretKey, "VANTREL_PAYLOAD_KEY"},
      {"VANTREL_PAYLOAD_KEY", "0123456789abcde\xC3\xA9", "VANTREL_PAYLOAD_KEY"},
      {"VANTREL_SIGN_SALT", secretSalt, "VANTREL_SIGN_SALT"},
      {"VANTREL_BUNDLE_ID", "com.example/../x", "VANTREL_BUNDLE_ID"},
      {"VANTREL_BUNDLE_ID", "", "VANTREL_BUNDLE_ID"},
      {"VANTREL_SERVER_HOST", "host/path", "VANTREL_SERVER_HOST"},
      {"VANTREL_SERVER_HOST", "user@host", "VANTREL_SERVER_HOST"},
      {"VANTREL_SERVER_HOST", "host:99999", "VANTREL_SERVER_HOST"},
      {"VANTREL_STORE_ID", "12a", "VANTREL_STORE_ID"},
      {"VANTREL_SUPPORT_MAIL", "nobody", "VANTREL_SUPPORT_MAIL"},
      {"VANTREL_SYSTEM_VERSION", "eleven", "VANTREL_SYSTEM_VERSION"},
      {"VANTREL_SYSTEM_VERSION", "10..3", "VANTREL_SYSTEM_VERSION"},
      {"VANTREL_SCREEN_WIDTH", "wide", "VANTREL_SCREEN_WIDTH"},
      {"VANTREL_SCREEN_WIDTH", "-320", "VANTREL_SCREEN_WIDTH"},
      {"VANTREL_SCREEN_WIDTH", "319", "from 320 to 1024"},
      {"VANTREL_SCREEN_WIDTH", "1025", "from 320 to 1024"},
      {"VANTREL_LANGUAGES", "en;rm -rf", "VANTREL_LANGUAGES"},
      {"VANTREL_CA_FILE", "/nonexistent/ca.pem", "VANTREL_CA_FILE"},
      {"VANTREL_CA_FILE", "/", "/ is a directory"},
      {"VANTREL_MAX_REPLY_BYTES", "0", "VANTREL_MAX_REPLY_BYTES"},
      {"VANTREL_MAX_REPLY_BYTES", "-1", "VANTREL_MAX_REPLY_BYTES"},
      {"VANTREL_MAX_REPLY_BYTES", "64MiB", "VANTREL_MAX_REPLY_BYTES"},
      {"VANTREL_MAX_REPLY_BYTES", "99999999999999999999999", "VANTREL_MAX_REPLY_BYTES"},
      {"VANTREL_TUNNEL_FAULT", "Save", "VANTREL_TUNNEL_FAULT"},
  };
  for (const auto& [variable, value, mentioned] : cases) {
    // The case's own value goes in first, because the emplace calls below skip a key that is
    // present: when the payload key or the salt is itself under test, its bad value stays.
    std::map<std::string, std::string> variables = environment({{variable, value}});
    // Valid secrets elsewhere must not leak either.
    variables.emplace("VANTREL_PAYLOAD_KEY", "VALIDSECRETKEY16");
    variables.emplace("VANTREL_SIGN_SALT", "VALIDSALT");
    EXPECT_FALSE(load(variables)) << variable << "=" << value;
    EXPECT_NE(error_.find(mentioned), std::string::npos) << variable << ": " << error_;
    for (const std::string& secret :
         {secretKey, secretSalt, std::string("VALIDSECRETKEY16"), std::string("VALIDSALT")})
      EXPECT_EQ(error_.find(secret), std::string::npos) << variable << ": " << error_;
  }
}

TEST_F(SettingsTest, IPv6AndBareHostsAreServerHosts) {
  // Brackets keep the colons of an IPv6 address apart from the one before the port, and the port
  // may be left out. The malformed cases above mark the other side: a path, a user name or a port
  // beyond 65535 is refused.
  for (const char* host : {"localhost", "api.example.test", "[::1]:8443", "[::1]", "a-b.c:1"}) {
    EXPECT_TRUE(load(environment({{"VANTREL_SERVER_HOST", host}}))) << host << ": " << error_;
  }
}

TEST_F(SettingsTest, AMalformedConfigurationFileIsReported) {
  const std::filesystem::path resources = dir_.path() / "resources";
  const std::string valid = readFile(testing::sourceResources() / "Config.plist");
  // Cuts from the key tag to just past the next closing string tag, which is 9 characters long.
  // This fits only a key that is in the file and has a string value; for an absent key erase
  // throws std::out_of_range, so a case cannot quietly run on an unchanged file.
  auto without = [&](const std::string& key) {
    std::string text = valid;
    std::size_t at = text.find("<key>" + key + "</key>");
    std::size_t end = text.find("</string>", at) + 9;
    return text.erase(at, end - at);
  };
  // Changes the first occurrence only, and throws std::out_of_range if there is none.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = valid;
    return text.replace(text.find(from), from.size(), to);
  };
  // The salt case slips in <true/> as the value of SignatureSalt and hands the old string to a key
  // named Unused, so the file stays a well-formed property list and only the type is wrong. The
  // width case likewise keeps the digits but stores them as a string.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"not a plist", "PayloadKey = secret", "Config.plist"},
      {"truncated", valid.substr(0, valid.size() / 2), "Config.plist"},
      {"array at the top", "<plist><array/></plist>", "Config.plist"},
      {"no payload key", without("PayloadKey"), "PayloadKey"},
      {"no bundle identifier", without("BundleIdentifier"), "BundleIdentifier"},
      {"salt not a string",
       replaced("<key>SignatureSalt</key>", "<key>SignatureSalt</key><true/><key>Unused</key>"),
       "SignatureSalt"},
      {"width not a number", replaced("<integer>375</integer>", "<string>375</string>"),
       "SimulatedScreenWidth"},
  };
  for (const auto& [name, text, mentioned] : cases) {
    writeFile(resources / "Config.plist", text);
    std::map<std::string, std::string> variables = environment();
    // Assigned with [] because environment() has already filled in the source tree's resources,
    // which emplace would keep.
    variables["VANTREL_RESOURCES"] = resources.string();
    EXPECT_FALSE(load(variables)) << name;
    EXPECT_NE(error_.find(mentioned), std::string::npos) << name << ": " << error_;
    EXPECT_EQ(error_.find("Vp7kR2mQx9Lt4WzN"), std::string::npos) << name << ": " << error_;
  }
  // With no directory there is no file whose contents could be at fault, so the message has to
  // name the variable.
  std::map<std::string, std::string> variables = environment();
  variables["VANTREL_RESOURCES"] = (dir_.path() / "missing").string();
  EXPECT_FALSE(load(variables));
  EXPECT_NE(error_.find("VANTREL_RESOURCES"), std::string::npos) << error_;
}

TEST_F(SettingsTest, TheDataRootIsCreatedOrAClearReasonGiven) {
  // All three levels are missing at first, so creating only the last directory would not be
  // enough.
  std::optional<HostSettings> nested =
      load(environment({{"VANTREL_DATA_ROOT", (dir_.path() / "a" / "b" / "c").string()}}));
  ASSERT_TRUE(nested) << error_;
  EXPECT_TRUE(std::filesystem::is_directory(dir_.path() / "a" / "b" / "c"));
  EXPECT_EQ(testing::directoryEntries(dir_.path() / "a" / "b" / "c"), std::vector<std::string>{});

  writeFile(dir_.path() / "file", "x");
  // The first path exists but is a regular file; the second cannot be created because its parent
  // is one. Both must be reported with the full path.
  for (const std::filesystem::path& root : {dir_.path() / "file", dir_.path() / "file" / "sub"}) {
    EXPECT_FALSE(load(environment({{"VANTREL_DATA_ROOT", root.string()}}))) << root;
    EXPECT_NE(error_.find("data root"), std::string::npos) << error_;
    EXPECT_NE(error_.find(root.string()), std::string::npos) << error_;
  }
}

TEST_F(SettingsTest, TheDefaultDataRootFollowsTheXdgRules) {
  const std::string resources = testing::sourceResources().string();
  // HOME points into the temporary directory, so the default root lands there and not in the home
  // of whoever runs the test.
  const std::string home = (dir_.path() / "home").string();
  const std::string xdg = (dir_.path() / "xdg").string();
  // XDG_DATA_HOME wins over HOME only when it is an absolute path. The third case has a relative
  // one, which is passed over in favour of .local/share under HOME.
  const std::vector<std::tuple<std::map<std::string, std::string>, std::filesystem::path>> cases = {
      {{{"HOME", home}}, dir_.path() / "home" / ".local" / "share" / "vantrel"},
      {{{"HOME", home}, {"XDG_DATA_HOME", xdg}}, dir_.path() / "xdg" / "vantrel"},
      {{{"HOME", home}, {"XDG_DATA_HOME", "relative/ignored"}},
       dir_.path() / "home" / ".local" / "share" / "vantrel"},
  };
  // The pairs are copied because the loop adds a variable to the map. environment() is not used
  // here, since it would set VANTREL_DATA_ROOT and the default would not be worked out at all.
  for (auto [variables, expected] : cases) {
    variables["VANTREL_RESOURCES"] = resources;
    std::optional<HostSettings> settings = load(variables);
    ASSERT_TRUE(settings) << error_;
    EXPECT_EQ(settings->dataRoot, expected);
  }
}

TEST(LocaleLanguages, LocaleNamesBecomeLanguageTags) {
  // The codeset after the dot and the modifier after "@" are dropped. Chinese also gets a script:
  // Hant for TW and HK, Hans for CN, SG and a missing region. C, POSIX and the empty name stand
  // for no language and give an empty tag, even with a codeset as in C.UTF-8.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"zh_CN.UTF-8", "zh-Hans-CN"},
      {"zh_TW.UTF-8", "zh-Hant-TW"},
      {"zh_HK", "zh-Hant-HK"},
      {"zh_SG", "zh-Hans-SG"},
      {"zh", "zh-Hans"},
      {"en_GB.UTF-8", "en-GB"},
      {"de_DE@euro", "de-DE"},
      {"pt", "pt"},
      {"C", ""},
      {"POSIX", ""},
      {"C.UTF-8", ""},
      {"", ""},
  };
  for (const auto& [locale, tag] : cases) EXPECT_EQ(languageTagOfLocale(locale), tag) << locale;
}

TEST(LocaleLanguages, PreferredLanguagesComeFromLanguageThenTheLocale) {
  using Languages = std::vector<std::string>;
  // LC_ALL and LC_MESSAGES each win over LANG. So does LANGUAGE, a list separated by colons that
  // can yield several tags, but an empty one counts as unset. With no usable locale the answer is
  // "en".
  const std::vector<std::pair<std::map<std::string, std::string>, Languages>> cases = {
      {{}, Languages{"en"}},
      {{{"LANG", "C.UTF-8"}}, Languages{"en"}},
      {{{"LANG", "zh_CN.UTF-8"}}, Languages{"zh-Hans-CN"}},
      {{{"LANG", "en_US.UTF-8"}, {"LC_ALL", "fr_FR.UTF-8"}}, Languages{"fr-FR"}},
      {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "de_DE"}}, Languages{"de-DE"}},
      {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "zh_CN:en"}}, Languages{"zh-Hans-CN", "en"}},
      {{{"LANGUAGE", ""}, {"LANG", "ja_JP.UTF-8"}}, Languages{"ja-JP"}},
  };
  for (const auto& [variables, expected] : cases) {
    std::string shown;
    for (const auto& [name, value] : variables) shown += name + "=" + value + " ";
    EXPECT_EQ(preferredLanguagesFromLocale(environmentOf(variables)), expected) << shown;
  }
}

}  // namespace
}  // namespace vantrel
