// The settings menu and the pages it leads to, driven headless against the reference server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driven_app.h"
#include "support/devserver_process.h"

namespace vantrel::testing {
namespace {

// The menu as it is while the remote switch keeps the tunnel blocker tab away: the menu is the
// second tab, without its tunnel row.
constexpr const char* kSwitchOffReply = R"({"success": true, "ver": 3, "info": {"isOpen": false}})";

std::map<std::string, std::string> environmentFor(const TempDir& data,
                                                  const DevserverProcess& server,
                                                  const std::string& canSendMail) {
  return {
      {"VANTREL_DATA_ROOT", data.path().string()},
      {"VANTREL_LANGUAGES", "en"},
      {"QT_QPA_PLATFORM", "offscreen"},
      {"VANTREL_SERVER_HOST", server.host()},
      {"VANTREL_CA_FILE", server.caFile().string()},
      {"VANTREL_PAYLOAD_KEY", kDevserverPayloadKey},
      {"VANTREL_SIGN_SALT", kDevserverSignatureSalt},
      {"VANTREL_SYSTEM_VERSION", "10.3.1"},
      {"VANTREL_MACHINE", "iPhone9,3"},
      {"VANTREL_CAN_SEND_MAIL", canSendMail},
  };
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Whether some line of the dump holds all the texts.
bool shows(DrivenApp& app, const std::vector<std::string>& texts) {
  const std::vector<std::string> dump = app.send("dump");
  for (const std::string& line : dump) {
    bool all = true;
    for (const std::string& text : texts) all = all && line.find(text) != std::string::npos;
    if (all) return true;
  }
  ADD_FAILURE() << "no line with all of the texts in\n" << joined(dump);
  return false;
}

void ok(DrivenApp& app, const std::string& command) {
  const std::vector<std::string> answer = app.send(command);
  ASSERT_FALSE(answer.empty()) << command << app.errors();
  EXPECT_EQ(answer.back(), "ok") << command << "\n" << app.errors();
}

TEST(PagesDriveTest, EveryPageOfTheMenuIsReachable) {
  DevserverProcess server;
  ASSERT_TRUE(server.running()) << server.error();
  server.writeReply("getUpInfo", kSwitchOffReply);
  TempDir data;
  DrivenApp app(environmentFor(data, server, "1"));
  ASSERT_TRUE(app.running());
  ok(app, "wait");
  ok(app, "tab 1");
  EXPECT_TRUE(shows(app, {"TableView sections=3 rows=3,1,1 name=tableView"}));
  EXPECT_TRUE(shows(app, {"NavigationBar \"Me\""}));

  // Share: the text of the switch as it is now, the popover's anchor the tapped cell.
  ok(app, "row 0 1");
  EXPECT_TRUE(shows(
      app, {"ShareSheet \"Vantrel Pro blocks ads and trackers in Safari.",
            "excluded=com.apple.UIKit.activity.AirDrop", "anchor=\"Cell meCell 0,1\" rect=0,0,"}));
  ok(app, "tap shareCancel");

  // Feedback: the composer with the device's details, exactly as given.
  ok(app, "row 0 2");
  EXPECT_TRUE(shows(app, {"MailField \"To\" \"support@vantrel.example\" name=mailTo"}));
  EXPECT_TRUE(shows(app, {"MailField \"Subject\" \"Feedback\" name=mailSubject"}));
  EXPECT_TRUE(shows(app, {"MailBody html=\"<br><br><br>AppName:Vantrel Pro<br>Device: iPhone "
                          "7<br>iOS: 10.3.1<br>Version: 1.0\" name=mailBody"}));
  ok(app, "type mailSubject Hello");
  EXPECT_TRUE(shows(app, {"Label \"Hello\" name=mailTitle"}));
  ok(app, "tap mailCancel");
  EXPECT_EQ(linesWith(app.send("dump"), "mailComposer").size(), 0u);
  EXPECT_EQ(linesWith(app.send("dump"), "Opened ").size(), 0u);
  // Sent: the mail goes to the desktop's mail program as a mailto address, only recorded here.
  ok(app, "row 0 2");
  ok(app, "type mailSubject Hello & bye");
  ok(app, "tap mailSend");
  EXPECT_EQ(linesWith(app.send("dump"), "mailComposer").size(), 0u);
  EXPECT_EQ(linesWith(app.send("dump"),
                      "Opened mailto:support@vantrel.example?subject=Hello%20%26%20bye&body=%0D%0A%"
                      "0D%0A%0D%0AAppName%3AVantrel%20Pro%0D%0ADevice%3A%20iPhone%207%0D%0AiOS%3A%"
                      "2010.3.1%0D%0AVersion%3A%201.0")
                .size(),
            1u)
      << joined(app.send("dump"));

  // Rating: the stars lit one by one, then the hint; a star closes the prompt.
  ok(app, "row 0 0");
  ok(app, "advance 1.5");
  EXPECT_EQ(linesWith(app.send("dump"), "image=RateStarSel").size(), 3u);
  ok(app, "advance 2.2");
  EXPECT_EQ(linesWith(app.send("dump"), "image=RateStarSel").size(), 5u);
  EXPECT_TRUE(shows(app, {"ImageView image=ClickHint name=clickImageView"}));
  ok(app, "tap star4Btn");
  EXPECT_EQ(linesWith(app.send("dump"), "AlertStarView").size(), 0u);
  // Below 11.0 the store's review page, in the window.
  EXPECT_TRUE(shows(app, {"Ratings & Reviews"}));
  ok(app, "tap returnButton");

  // About, then its two pages.
  ok(app, "row 2 0");
  ok(app, "wait");
  EXPECT_TRUE(shows(app, {"Label \"Vantrel Pro 1.0\" name=versionInfo"}));
  ok(app, "row 1 0");
  EXPECT_TRUE(shows(app, {"Label \"Why are ads still shown in Safari?\""}));
  ok(app, "tap leftBarButton");
  ok(app, "row 0 0");
  ok(app, "wait");
  EXPECT_TRUE(shows(app, {"WebView url=https://" + server.host() + "/ad/privacy_en.html",
                          "\"Vantrel Pro Privacy Policy"}));
  EXPECT_EQ(app.quit(), 0) << app.errors();
}

TEST(PagesDriveTest, WithoutMailTheFeedbackRowDoesNothing) {
  DevserverProcess server;
  ASSERT_TRUE(server.running()) << server.error();
  server.writeReply("getUpInfo", kSwitchOffReply);
  TempDir data;
  DrivenApp app(environmentFor(data, server, "0"));
  ok(app, "wait");
  ok(app, "tab 1");
  ok(app, "row 0 2");
  EXPECT_EQ(linesWith(app.send("dump"), "mailComposer").size(), 0u);
  EXPECT_EQ(app.quit(), 0) << app.errors();
}

}  // namespace
}  // namespace vantrel::testing
