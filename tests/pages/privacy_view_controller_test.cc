/*
 * Drives the privacy page against a real local HTTPS server and checks what its web view ends up
 * showing: the server's answer if one arrives, otherwise the copy in the bundle. The text under
 * PRVC_NO1 names the page in both places, so tests change it, or the server host, before the
 * launch. The addresses are compared whole, which shows where the text came from.
 */
#include "pages/privacy_view_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pages/pages_test_support.h"
#include "platform/ui/web_view.h"
#include "support/devserver_process.h"

namespace vantrel {
namespace {

using testing::DevserverOptions;
using testing::DevserverProcess;
using testing::PagesPlatform;
using testing::TempDir;

// The privacy page pushed onto the menu's stack; its web view once the loads are over.
class PrivacyPageTest : public ::testing::Test {
 protected:
  // The server must be running before useServer() takes it, hence the ASSERT, which ends the test
  // at once.
  void SetUp() override {
    ASSERT_TRUE(server_.running()) << server_.error();
    platform_.useServer(server_);
    platform_.fakeBundle.resourceDirectory = testing::sourceResources() / "en.lproj";
  }

  // Opens the page and waits for `answers` HTTPS exchanges, then for the local copy, if any.
  ui::WebView& open(int answers) {
    platform_.launchOnMenu(true);
    platform_.onMain([&] {
      platform_.selectedStack().pushViewController(
          platform_.qtUi.controllers().create("PrivacyViewController"), true);
    });
    // The wait covers the network part; the pump after it runs what the answer queued, such as the
    // load of the local copy. Checking earlier could see a load still in flight.
    EXPECT_TRUE(platform_.waitForAnswers(answers));
    platform_.pump();
    auto* page = platform_.top<PrivacyViewController>();
    EXPECT_NE(page, nullptr);
    EXPECT_EQ(page->navigationItem().title(), "[PRVC_NO0]");
    // The web view is found as the last subview of the page, so a view added above it would break
    // this cast.
    auto* web = dynamic_cast<ui::WebView*>(page->view().subviews().back());
    EXPECT_NE(web, nullptr);
    EXPECT_EQ(web->frame(), page->view().bounds());
    EXPECT_EQ(platform_.qtUi.loadsInFlight(), 0);
    return *web;
  }
  std::string served(const std::string& name) {
    return "https://" + server_.host() + "/ad/" + name;
  }
  std::string localCopy() {
    return "file://" + (testing::sourceResources() / "en.lproj" / "privacy_en.html").string();
  }

  // Declared before platform_, so it is destroyed after it and outlives its client.
  DevserverProcess server_;
  PagesPlatform platform_;
};

TEST_F(PrivacyPageTest, TheServedPageIsShown) {
  ui::WebView& web = open(1);
  EXPECT_EQ(web.currentURL(), served("privacy_en.html"));
  EXPECT_NE(web.plainText().find("Vantrel Pro Privacy Policy"), std::string::npos);
  EXPECT_NE(web.plainText().find("What is sent to our server"), std::string::npos);
}

TEST_F(PrivacyPageTest, APageTheServerDeliversIsShownWhateverItsStatus) {
  // The server has no page of this name, yet its error text is shown: an answer of any kind rules
  // out the local copy.
  platform_.fakeBundle.strings["PRVC_NO1"] = "privacy_xx";
  ui::WebView& web = open(1);
  EXPECT_EQ(web.currentURL(), served("privacy_xx.html"));
  EXPECT_NE(web.plainText().find("no such page"), std::string::npos) << web.plainText();
}

TEST_F(PrivacyPageTest, TheNameIsOnePathComponent) {
  // The slashes and the question mark are escaped, so the name can neither climb out of /ad/ nor
  // start a query.
  platform_.fakeBundle.strings["PRVC_NO1"] = "../adc/getUpInfo?x";
  ui::WebView& web = open(1);
  EXPECT_EQ(web.currentURL(), served("..%2Fadc%2FgetUpInfo%3Fx.html"));
}

TEST_F(PrivacyPageTest, ALoadFailureShowsTheLocalCopyAndAFailingCopyStops) {
  DevserverProcess stranger;  // a CA of its own
  ASSERT_TRUE(stranger.running()) << stranger.error();
  struct Case {
    const char* name;
    std::string serverHost;
    bool copyShipped;
  };
  // The second host does answer, but with a certificate from the stranger's CA, while the platform
  // is set up for server_.
  const Case cases[] = {
      {"server down", "127.0.0.1:1", true},
      {"certificate from a CA not trusted", stranger.host(), true},
      {"server down and no local copy", "127.0.0.1:1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A platform of its own for each case, so no load or stored setting carries over.
    PagesPlatform platform;
    platform.useServer(server_);
    platform.appConfig.serverHost = c.serverHost;
    TempDir empty;
    platform.fakeBundle.resourceDirectory =
        c.copyShipped ? testing::sourceResources() / "en.lproj" : empty.path();
    platform.launchOnMenu(true);
    platform.onMain([&] {
      platform.selectedStack().pushViewController(
          platform.qtUi.controllers().create("PrivacyViewController"), true);
    });
    // A failed exchange counts as an answer too, so one is awaited in all three cases.
    ASSERT_TRUE(platform.waitForAnswers(1));
    platform.pump();
    auto* page = platform.top<PrivacyViewController>();
    ASSERT_NE(page, nullptr);
    auto* web = dynamic_cast<ui::WebView*>(page->view().subviews().back());
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(platform.qtUi.loadsInFlight(), 0);
    EXPECT_EQ(platform.loop.pendingCount(), 0u) << "nothing repeats";
    if (c.copyShipped) {
      EXPECT_EQ(web->currentURL(), localCopy());
      EXPECT_NE(web->plainText().find("Vantrel Pro Privacy Policy"), std::string::npos);
    } else {
      // With no copy to fall back on, the address stays that of the failed request and the text
      // stays empty.
      EXPECT_EQ(web->currentURL(), "https://" + c.serverHost + "/ad/privacy_en.html");
      EXPECT_EQ(web->plainText(), "");
    }
  }
}

}  // namespace
}  // namespace vantrel
