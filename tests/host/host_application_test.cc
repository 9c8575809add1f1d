#include "platform/host/host_application.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "host_test_util.h"
#include "support/test_platform.h"

namespace vantrel {
namespace {

class HostApplicationTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  // What would have gone to the desktop, in order of opening.
  std::vector<std::string> external_;
  // Declared last because it is built from dir_ and its callback appends to external_: both exist
  // before it and outlive it.
  HostApplication application_{dir_.path(),
                               {"group.com.vantrel.pro"},
                               [this](const std::string& url) { external_.push_back(url); }};
};

TEST_F(HostApplicationTest, WhatCanBeOpened) {
  // An empty handler is enough: having one is what makes the scheme openable, in either case of
  // letters.
  application_.setHandler("App-Prefs", [](const std::string&) {});
  // The itms-apps address is well formed but has no handler. Others fail on their form: a space or
  // line break inside, a scheme that starts with "-", or no scheme.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"http://itunes.example.test/app/id1", true},
      {"https://example.test/", true},
      {"HTTPS://EXAMPLE.TEST/", true},
      {"mailto:support@example.test", true},
      {"App-Prefs:root=SAFARI", true},
      {"app-prefs:root=SAFARI", true},
      {"itms-apps://itunes.example.test/x", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"http://a b", false},
      {"http://a\nb", false},
      {"-http://x", false},
      {"no scheme", false},
      {"", false},
  };
  for (const auto& [url, openable] : cases)
    EXPECT_EQ(application_.canOpenURL(url), openable) << url;
}

TEST_F(HostApplicationTest, AddressesGoToTheirHandlerOrTheDesktopOpener) {
  std::vector<std::string> settings;
  application_.setHandler("App-Prefs", [&](const std::string& url) { settings.push_back(url); });
  application_.openURL("App-Prefs:root=SAFARI");
  application_.openURLWithOptions("http://example.test/a");
  application_.openURL("mailto:a@example.test");
  application_.openURLWithOptions("itms-apps://x");  // nothing handles it
  // The handler gets the address unchanged, with its capitals, and the desktop does not get it as
  // well.
  EXPECT_EQ(settings, std::vector<std::string>{"App-Prefs:root=SAFARI"});
  EXPECT_EQ(external_,
            (std::vector<std::string>{"http://example.test/a", "mailto:a@example.test"}));

  // A handler takes precedence over the desktop, and removing it gives the scheme back.
  std::vector<std::string> inApp;
  application_.setHandler("http", [&](const std::string& url) { inApp.push_back(url); });
  application_.openURL("http://example.test/b");
  application_.setHandler("http", nullptr);
  application_.openURL("http://example.test/c");
  EXPECT_EQ(inApp, std::vector<std::string>{"http://example.test/b"});
  // Only the last entry counts here, since external_ still holds the two addresses from above.
  EXPECT_EQ(external_.back(), "http://example.test/c");
  application_.setHandler("App-Prefs", nullptr);
  EXPECT_FALSE(application_.canOpenURL("App-Prefs:root=SAFARI"));
}

TEST_F(HostApplicationTest, AHandlerOfAHostGoesBeforeTheHandlerOfItsScheme) {
  std::vector<std::string> store;
  std::vector<std::string> web;
  application_.setHandler("http", "Store.Example.test",
                          [&](const std::string& url) { store.push_back(url); });
  application_.setHandler("https", [&](const std::string& url) { web.push_back(url); });
  application_.openURL("http://store.example.test/app/id1");
  application_.openURL("http://user@STORE.example.test:80/app/id2");
  // Another host and no handler for http as a whole, so this one falls through to the desktop.
  application_.openURL("http://other.example.test/app/id1");
  // The host matches but the scheme does not: the host's handler was set for http, so the https
  // handler takes it.
  application_.openURL("https://store.example.test/app/id3");
  EXPECT_EQ(store, (std::vector<std::string>{"http://store.example.test/app/id1",
                                             "http://user@STORE.example.test:80/app/id2"}));
  EXPECT_EQ(web, std::vector<std::string>{"https://store.example.test/app/id3"});
  EXPECT_EQ(external_, std::vector<std::string>{"http://other.example.test/app/id1"});
}

TEST_F(HostApplicationTest, GroupContainersExistOnlyForTheConfiguredGroup) {
  auto container =
      application_.containerURLForSecurityApplicationGroupIdentifier("group.com.vantrel.pro");
  ASSERT_TRUE(container);
  EXPECT_EQ(*container, dir_.path() / "Containers" / "group.com.vantrel.pro");
  // The temporary directory starts without it, so the application has created the directory.
  EXPECT_TRUE(std::filesystem::is_directory(*container));
  // Names that are not the configured group get nothing, even "../group.com.vantrel.pro", which
  // ends in it.
  for (const char* group : {"group.other", "", "..", "../group.com.vantrel.pro"})
    EXPECT_FALSE(application_.containerURLForSecurityApplicationGroupIdentifier(group)) << group;

  // The root is a regular file here, so no directory can be made below it; the failure comes back
  // as an empty result.
  testing::writeFile(dir_.path() / "file", "x");
  HostApplication blocked(dir_.path() / "file", {"group.com.vantrel.pro"});
  EXPECT_FALSE(blocked.containerURLForSecurityApplicationGroupIdentifier("group.com.vantrel.pro"));
}

TEST_F(HostApplicationTest, ActivityIndicatorAndBackgroundTasks) {
  std::vector<bool> changes;
  application_.setNetworkActivityObserver([&](bool visible) { changes.push_back(visible); });
  application_.setNetworkActivityIndicatorVisible(true);
  EXPECT_TRUE(application_.networkActivityIndicatorVisible());
  application_.setNetworkActivityIndicatorVisible(false);
  EXPECT_EQ(changes, (std::vector<bool>{true, false}));

  bool expired = false;
  auto first = application_.beginBackgroundTask([&] { expired = true; });
  // A task without an expiration handler is valid and gets its own identifier.
  auto second = application_.beginBackgroundTask({});
  EXPECT_NE(first, Application::kBackgroundTaskInvalid);
  EXPECT_NE(second, Application::kBackgroundTaskInvalid);
  EXPECT_NE(first, second);
  application_.endBackgroundTask(first);
  application_.endBackgroundTask(second);
  // A task that is ended in time does not run its expiration handler.
  EXPECT_FALSE(expired);
}

TEST(SpawnProgram, PassesArgumentsUnchangedWithoutAShell) {
  testing::TempDir dir;
  // A shell would split this name at the space, end the command at ";" and run what stands in $( )
  // and backquotes.
  const std::string tricky = (dir.path() / "a;b $(touch pwned) `x` 'q' \"d\"").string();
  std::optional<pid_t> child = spawnProgram({"touch", tricky});
  ASSERT_TRUE(child);
  int status = 0;
  // The child runs on its own, so the file may not exist until it has exited. Waiting also reaps
  // it.
  ASSERT_EQ(waitpid(*child, &status, 0), *child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(std::filesystem::exists(tricky));
  // One entry means the name arrived as a single argument and nothing else was created.
  EXPECT_EQ(testing::directoryEntries(dir.path()).size(), 1u);

  // A program that cannot be found is reported by the call itself, not by a child's exit status.
  EXPECT_FALSE(spawnProgram({"vantrel-no-such-program"}));
  EXPECT_FALSE(spawnProgram({}));
}

TEST(SchemeOfAddress, IsTheLowerCaseSchemeOrNothing) {
  // A scheme starts with a letter, goes on with letters, digits, "+", "." or "-", and ends at the
  // first colon. Anything else gives the empty string.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"App-Prefs:root=SAFARI", "app-prefs"},
      {"itms-apps://x", "itms-apps"},
      {"HTTP://x", "http"},
      {"x+y.z-w:rest", "x+y.z-w"},
      {"1http://x", ""},
      {":x", ""},
      {"no colon", ""},
      {"a b:c", ""},
  };
  for (const auto& [url, scheme] : cases) EXPECT_EQ(schemeOfAddress(url), scheme) << url;
}

}  // namespace
}  // namespace vantrel
