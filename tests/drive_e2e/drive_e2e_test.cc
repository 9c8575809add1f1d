// The whole application driven headless through a pipe, against the reference server: the
// remote switch of the update reply brings back the first tab, in the running application and
// at the next launch.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <sstream>

#include "driven_app.h"
#include "platform/json.h"
#include "support/devserver_process.h"
#include "support/run_program.h"

namespace vantrel::testing {
namespace {

// The tests write these two replies to steer the number of tabs. They agree in ver and hasForce
// and differ in isOpen and content; with this one the tab bar has two items, with kOpenReply it
// has three.
constexpr const char* kClosedReply =
    R"({"success": true, "ver": 3, "info": {"isOpen": false, "content": ["a"], "hasForce": false}})";
constexpr const char* kOpenReply =
    R"({"success": true, "ver": 3, "info": {"isOpen": true, "content": ["a", "b"], "hasForce": false}})";

// Builds the settings that every launch here starts from. With a null server the host and CA
// entries stay empty, which DrivenApp takes as a request to remove those variables, so values
// inherited from the surrounding shell cannot reach the program.
std::map<std::string, std::string> environmentFor(const TempDir& data,
                                                  const DevserverProcess* server) {
  std::map<std::string, std::string> environment{
      {"VANTREL_DATA_ROOT", data.path().string()},
      {"VANTREL_LANGUAGES", "en"},
      {"QT_QPA_PLATFORM", "offscreen"},
      {"VANTREL_SERVER_HOST", ""},
      {"VANTREL_CA_FILE", ""},
  };
  if (server) {
    // Replaces the empty entries set above. The key and the salt come from the server's own
    // constants, so that both sides work with the same values.
    environment["VANTREL_SERVER_HOST"] = server->host();
    environment["VANTREL_CA_FILE"] = server->caFile().string();
    environment["VANTREL_PAYLOAD_KEY"] = kDevserverPayloadKey;
    environment["VANTREL_SIGN_SALT"] = kDevserverSignatureSalt;
  }
  return environment;
}

// Asks for a fresh dump at each call and keeps its order, so index 0 is the first tab. A program
// that does not answer gives an empty list, which the size checks of the callers catch before they
// index into it.
std::vector<std::string> tabItems(DrivenApp& app) {
  return linesWith(app.send("dump"), "TabBarItem ");
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The three launches share one data directory, and what the second one stores is what the third
// one starts with. Each DrivenApp has its own block because its destructor waits for the process:
// the next launch cannot overlap with the previous one.
TEST(DriveEndToEnd, TheRemoteSwitchBringsBackTheFirstTabNowAndAtTheNextLaunch) {
  DevserverProcess server;
  ASSERT_TRUE(server.running()) << server.error();
  TempDir data;
  // Has to be written before the launch, or the program could fetch the server's shipped reply,
  // which turns the switch on.
  server.writeReply("getUpInfo", kClosedReply);
  {
    // A first launch: the server's switch is off.
    DrivenApp app(environmentFor(data, &server));
    ASSERT_TRUE(app.running());
    EXPECT_EQ(app.send("wait"), std::vector<std::string>{"ok"}) << app.errors();
    const std::vector<std::string> items = tabItems(app);
    // An assertion that stops the test, since the next lines index both items.
    ASSERT_EQ(items.size(), 2u) << joined(items) << app.errors();
    EXPECT_NE(items[0].find("\"Safari\" selected"), std::string::npos) << items[0];
    EXPECT_NE(items[1].find("\"Me\""), std::string::npos) << items[1];
    EXPECT_EQ(app.quit(), 0) << app.errors();
  }
  server.writeReply("getUpInfo", kOpenReply);
  {
    // Still withheld at launch; the content-blocker page's silent check turns it on.
    DrivenApp app(environmentFor(data, &server));
    EXPECT_EQ(app.send("wait"), std::vector<std::string>{"ok"});
    const std::vector<std::string> items = tabItems(app);
    ASSERT_EQ(items.size(), 3u) << joined(items) << app.errors();
    // The returning tab takes index 0 and pushes "Safari" from 0 to 1. The selection has to move
    // along with the tab rather than stay at the index.
    EXPECT_NE(items[0].find("TabBarItem 0 \"Ad Blocker\""), std::string::npos) << items[0];
    EXPECT_NE(items[1].find("\"Safari\" selected"), std::string::npos) << "the selected tab stays";
    EXPECT_EQ(app.send("tab 0").back(), "ok");
    EXPECT_EQ(linesWith(tabItems(app), "selected").size(), 1u);
    // With three tabs the valid numbers are 0 to 2, so 3 is the first one out of range.
    EXPECT_EQ(app.send("tab 3").back(), "error: no tab 3");
    // One command answered with an error is enough to turn the exit status from 0 to 1, even
    // though the program went on answering after it.
    EXPECT_EQ(app.quit(), 1) << "a command was answered with an error";
  }
  {
    // The stored switch shows all three from the start, before any reply.
    DrivenApp app(environmentFor(data, &server));
    // There is no "wait" before this dump, unlike in the launches above: the three tabs have to
    // come from the data directory. The destructor ends this launch, so its exit status is not
    // checked.
    EXPECT_EQ(tabItems(app).size(), 3u) << app.errors();
  }
  const std::vector<Value> requests = server.loggedRequests();
  EXPECT_FALSE(requests.empty());
}

// Sends the whole table to one process, in order. That also shows that a refused command leaves
// the driver ready for the next one. For most commands the cases cover a missing, a surplus or a
// malformed argument.
TEST(DriveEndToEnd, CommandsAnswerOkOrAnError) {
  DevserverProcess server;
  ASSERT_TRUE(server.running()) << server.error();
  TempDir data;
  DrivenApp app(environmentFor(data, &server));
  const struct {
    const char* command;
    const char* answer;
  } cases[] = {
      {"frobnicate", "error: unknown command frobnicate"},
      {"advance soon", "error: usage: advance SECONDS"},
      {"advance 2.5", "ok"},
      {"tap noSuchControl", "error: nothing named noSuchControl on screen"},
      {"tap navigationTitle", "error: navigationTitle is not a control"},
      {"alert Update", "error: no alert on screen"},
      {"row 0", "error: usage: row SECTION ROW"},
      {"type", "error: usage: type NAME TEXT"},
      {"type mailTo a@example.org", "error: nothing named mailTo on screen"},
      {"type navigationTitle x", "error: navigationTitle is not a text field"},
      {"switch 0 0 maybe", "error: usage: switch SECTION ROW on|off"},
      {"lifecycle sideways", "error: usage: lifecycle resign|background|foreground"},
      {"lifecycle background", "ok"},
      {"lifecycle foreground", "ok"},
      {"lifecycle foreground now", "error: usage: lifecycle resign|background|foreground"},
      {"", "error: empty command"},
      {"dump all", "error: usage: dump"},
      {"wait long", "error: usage: wait"},
      {"tab 0 1", "error: usage: tab N"},
      {"quit now", "error: usage: quit"},
      {"shot screen.jpg", "error: usage: shot FILE.png"},
      {"shot .png", "error: usage: shot FILE.png"},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> answer = app.send(c.command);
    // Stops the test on an empty answer, because back() on an empty vector is undefined behaviour.
    ASSERT_FALSE(answer.empty()) << c.command << app.errors();
    EXPECT_EQ(answer.back(), c.answer) << c.command;
  }
  const std::filesystem::path shot = data.path() / "screen.png";
  // Counterpart of the two refused "shot" cases in the table: a name with something before the
  // .png suffix is accepted.
  EXPECT_EQ(app.send("shot " + shot.string()).back(), "ok");
  std::ifstream png(shot, std::ios::binary);
  // A PNG file starts with the byte 0x89 followed by the letters PNG, so the comparison skips the
  // first of the four bytes. The array starts out as zeros; a missing or too short file therefore
  // fails the comparison instead of comparing stray memory.
  char magic[4] = {};
  png.read(magic, 4);
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
  EXPECT_EQ(app.quit(), 1) << "some commands were answered with an error";
}

// Checks that the clock on the status bar follows "advance" and not the real time. The steps add
// up within one process: 0 and 59 seconds still show 08:00, the 60th gives 08:01, and 60 + 86340 =
// 86400 seconds is a full day, so 08:00 is shown again.
TEST(DriveEndToEnd, TheStatusBarShowsTheVirtualTime) {
  DevserverProcess server;
  ASSERT_TRUE(server.running()) << server.error();
  TempDir data;
  std::map<std::string, std::string> environment = environmentFor(data, &server);
  // Fixes the time zone of the child, so that the expected hours do not depend on the machine's
  // setting.
  environment["TZ"] = "UTC";
  DrivenApp app(environment);
  // Virtual time starts at 2027-01-15 08:00:00 UTC.
  const struct {
    const char* advance;
    const char* line;
  } steps[] = {{"advance 0", "StatusBar time=08:00"},
               {"advance 59", "StatusBar time=08:00"},
               {"advance 1", "StatusBar time=08:01"},
               {"advance 86340", "StatusBar time=08:00"}};
  for (const auto& step : steps) {
    EXPECT_EQ(app.send(step.advance).back(), "ok");
    const std::vector<std::string> dump = app.send("dump");
    ASSERT_FALSE(dump.empty()) << app.errors();
    // The status bar is the first line of the dump. Comparing the whole line also requires that
    // nothing follows the time, such as the network-activity mark that the tunnel test looks for.
    EXPECT_EQ(dump.front(), step.line) << step.advance;
  }
  EXPECT_EQ(app.quit(), 0) << app.errors();
}

// The width comes from the environment, so each case needs a launch of its own. A width that
// equals a device's takes the height of that device; 400 lies between 375 and 414, so it gets the
// height of the 414 wide one, 736.
TEST(DriveEndToEnd, TheScreenIsAsHighAsTheNarrowestDeviceAtLeastAsWide) {
  DevserverProcess server;
  ASSERT_TRUE(server.running()) << server.error();
  TempDir data;
  const struct {
    const char* width;
    const char* frame;
  } cases[] = {{"320", "frame=0,0,320,568"},  {"375", "frame=0,0,375,667"},
               {"400", "frame=0,0,400,736"},  {"414", "frame=0,0,414,736"},
               {"768", "frame=0,0,768,1024"}, {"1024", "frame=0,0,1024,1366"}};
  for (const auto& c : cases) {
    std::map<std::string, std::string> environment = environmentFor(data, &server);
    environment["VANTREL_SCREEN_WIDTH"] = c.width;
    DrivenApp app(environment);
    const std::vector<std::string> root = linesWith(app.send("dump"), "TabContainer ");
    ASSERT_EQ(root.size(), 1u) << c.width << app.errors();
    EXPECT_NE(root[0].find(c.frame), std::string::npos) << c.width << ": " << root[0];
    EXPECT_EQ(app.quit(), 0);
  }
  // The nearest values outside the accepted range; 320 and 1024 themselves pass in the table
  // above.
  for (const char* width : {"319", "1025"}) {
    std::map<std::string, std::string> environment = environmentFor(data, &server);
    environment["VANTREL_SCREEN_WIDTH"] = width;
    DrivenApp app(environment);
    // The refused program ends without answering a command, so send returns nothing. The error
    // text is read after quit has waited for the process, when it has been written completely.
    EXPECT_TRUE(app.send("dump").empty()) << width;
    EXPECT_EQ(app.quit(), 1) << width;
    EXPECT_NE(app.errors().find("from 320 to 1024"), std::string::npos) << app.errors();
  }
}

// Follows one path twice, once on each side of the system version at which the target page
// changes, and tells the two pages apart by the title of the store screen.
TEST(DriveEndToEnd, RatingOpensTheStoreInTheWindowAndReturnButtonComesBack) {
  DevserverProcess server;
  ASSERT_TRUE(server.running()) << server.error();
  server.writeReply("getUpInfo", kClosedReply);  // the menu stays the second tab
  TempDir data;
  std::map<std::string, std::string> environment = environmentFor(data, &server);
  // Below 11.0 the rating goes to the review page, from 11.0 on to the application's page.
  for (const auto& [version, title] :
       {std::pair<std::string, std::string>{"11.4", "App Store"}, {"10.3", "Ratings & Reviews"}}) {
    SCOPED_TRACE(version);
    environment["VANTREL_SYSTEM_VERSION"] = version;
    DrivenApp app(environment);
    // The first launch's guide goes first.
    EXPECT_EQ(app.send("tap closeBtn").back(), "ok") << app.errors();
    // The one-second advances between the taps give each change of screen virtual time to finish
    // before the next command looks for a control on the new screen.
    EXPECT_EQ(app.send("advance 1").back(), "ok");
    EXPECT_EQ(app.send("tab 1").back(), "ok");
    EXPECT_EQ(app.send("row 0 0").back(), "ok");
    EXPECT_EQ(app.send("advance 1").back(), "ok");
    EXPECT_EQ(app.send("tap star5Btn").back(), "ok");
    EXPECT_EQ(app.send("advance 1").back(), "ok");
    const std::vector<std::string> store = app.send("dump");
    // An address handed to the outside would show up as an "Opened " line, as in the mail test
    // below. Here the store has to appear as a screen within the window.
    EXPECT_EQ(linesWith(store, "Opened ").size(), 0u) << "no program was started for it";
    EXPECT_EQ(linesWith(store, "Label \"" + title + "\" name=storeTitle").size(), 1u)
        << joined(store);
    EXPECT_EQ(linesWith(store, "Label \"Vantrel Pro\" name=appName").size(), 1u);
    EXPECT_EQ(app.send("tap returnButton").back(), "ok");
    // A new dump is needed here, as `store` still holds the lines from before the tap.
    EXPECT_TRUE(linesWith(app.send("dump"), "storeTitle").empty());
    EXPECT_EQ(app.quit(), 0) << app.errors();
  }
}

// The visible line of the dump that names `name`; empty when there is none.
std::string viewNamed(const std::vector<std::string>& dump, const std::string& name) {
  // The space on each side makes this a match of the whole name: "viewBox" does not find
  // "originViewBox", nor would it find a longer name that starts with it. A line that ended right
  // after the name would not match either.
  const std::vector<std::string> lines = linesWith(dump, " name=" + name + " ");
  // An empty string instead of a failure lets callers search the result directly: find on it gives
  // npos, and the expectation reports the missing view.
  return lines.empty() ? std::string() : lines.front();
}

// No reply is written here, so the server answers with its shipped one and the first tab is
// present. The two launches share the data directory, through which the second one learns of the
// connection made in the first.
TEST(DriveEndToEnd, TheTunnelConnectsCountsItsTimeAndIsStillConnectedAtTheNextLaunch) {
  DevserverProcess server;
  ASSERT_TRUE(server.running()) << server.error();
  TempDir data;
  {
    DrivenApp app(environmentFor(data, &server));
    EXPECT_EQ(app.send("wait").back(), "ok") << app.errors();
    EXPECT_EQ(app.send("tab 0").back(), "ok") << "the shipped reply brought the tab back";
    std::vector<std::string> dump = app.send("dump");
    EXPECT_NE(viewNamed(dump, "originViewBox"), "") << "the first launch's introduction";
    EXPECT_EQ(viewNamed(dump, "viewBox"), "");
    EXPECT_EQ(app.send("advance 3").back(), "ok");
    dump = app.send("dump");
    EXPECT_EQ(viewNamed(dump, "originViewBox"), "");
    EXPECT_NE(viewNamed(dump, "deviceInfoLabel").find("\"Simulator\""), std::string::npos);
    EXPECT_NE(viewNamed(dump, "openBlockerBtn").find("Button \"Connect\""), std::string::npos);

    EXPECT_EQ(app.send("tap openBlockerBtn").back(), "ok");
    dump = app.send("dump");
    // The dump escapes the quotes inside the alert's text, hence the backslashes in the pattern.
    // The pattern ends in the middle of the sentence, so it matches any text that goes on from
    // there.
    ASSERT_EQ(linesWith(dump, "Alert \"\\\"Vantrel Pro\\\" Would Like").size(), 1u) << joined(dump);
    EXPECT_EQ(app.send("alert Allow").back(), "ok");
    dump = app.send("dump");
    EXPECT_NE(dump.front().find(" network-activity"), std::string::npos) << dump.front();
    EXPECT_NE(viewNamed(dump, "openBlockerBtn").find("\"Connecting…\""), std::string::npos);
    EXPECT_EQ(app.send("advance 1").back(), "ok");
    // The label shows 5 although 6 seconds have passed since "Allow": the first of them is taken
    // up by connecting, and the count starts at its end.
    EXPECT_EQ(app.send("advance 5").back(), "ok");
    dump = app.send("dump");
    EXPECT_NE(viewNamed(dump, "deviceInfoLabel").find("\"00:00:05\""), std::string::npos)
        << joined(dump);
    EXPECT_NE(viewNamed(dump, "adAlertLabel").find("\"Protected\""), std::string::npos);
    EXPECT_NE(viewNamed(dump, "openBlockerBtn").find("\"Disconnect\""), std::string::npos);
    EXPECT_EQ(app.quit(), 0) << app.errors();
  }
  {
    // A later launch finds the connection up, as the system keeps it. Virtual time starts
    // afresh, before the connected date: the time shows 0 until its clock passes that date.
    DrivenApp app(environmentFor(data, &server));
    EXPECT_EQ(app.send("wait").back(), "ok") << app.errors();
    std::vector<std::string> dump = app.send("dump");
    EXPECT_NE(viewNamed(dump, "adAlertLabel").find("\"Protected\""), std::string::npos)
        << joined(dump) << app.errors();
    EXPECT_NE(viewNamed(dump, "openBlockerBtn").find("\"Disconnect\""), std::string::npos);
    // In the first launch the connection came up 3 + 1 = 4 seconds after the start of virtual
    // time. This launch starts from the same moment, so after 14 seconds the label shows 14 - 4 =
    // 10.
    EXPECT_EQ(app.send("advance 14").back(), "ok");
    dump = app.send("dump");
    EXPECT_NE(viewNamed(dump, "deviceInfoLabel").find("\"00:00:10\""), std::string::npos)
        << joined(dump);
    EXPECT_EQ(app.quit(), 0) << app.errors();
  }
}

TEST(DriveEndToEnd, AMailAddressIsRecordedForTheDumpInsteadOfStartingAProgram) {
  DevserverProcess server;
  ASSERT_TRUE(server.running()) << server.error();
  server.writeReply("getUpInfo", kClosedReply);  // the menu stays the second tab
  TempDir data;
  std::map<std::string, std::string> environment = environmentFor(data, &server);
  // Were a program started, it would leave this file.
  const std::filesystem::path started = data.path() / "started";
  const std::filesystem::path bin = data.path() / "bin";
  std::filesystem::create_directories(bin);
  for (const char* opener : {"xdg-open", "xdg-email"}) {
    // The unnamed stream is destroyed at the end of the statement, so the script is complete and
    // closed before it is made executable.
    std::ofstream(bin / opener) << "#!/bin/sh\ntouch '" << started.string() << "'\n";
    std::filesystem::permissions(bin / opener, std::filesystem::perms::owner_all);
  }
  // The directory with the openers comes first, so a lookup by name finds them before any
  // installed ones; the system directories stay for everything else, including the touch that the
  // scripts call.
  environment["PATH"] = bin.string() + ":/usr/bin:/bin";
  environment["VANTREL_CAN_SEND_MAIL"] = "1";
  DrivenApp app(environment);
  // The first launch's guide goes first.
  EXPECT_EQ(app.send("tap closeBtn").back(), "ok") << app.errors();
  EXPECT_EQ(app.send("advance 1").back(), "ok");
  EXPECT_EQ(app.send("tab 1").back(), "ok");
  EXPECT_EQ(app.send("row 0 2").back(), "ok");
  EXPECT_EQ(app.send("advance 1").back(), "ok");
  EXPECT_EQ(app.send("tap mailSend").back(), "ok");
  EXPECT_EQ(app.send("advance 1").back(), "ok");
  const std::vector<std::string> dump = app.send("dump");
  ASSERT_FALSE(dump.empty());
  // rfind with position 0 tests for a prefix. The record of the opened address precedes the status
  // bar, which is why the latter is expected at index 1 here and not at the front.
  EXPECT_EQ(dump.front().rfind("Opened mailto:", 0), 0u) << joined(dump);
  EXPECT_EQ(dump[1].rfind("StatusBar time=", 0), 0u) << joined(dump);
  EXPECT_EQ(app.quit(), 0) << app.errors();
  // Checked after quit, when the application has ended, so that an opener started late in the run
  // has had more time to leave its file.
  EXPECT_FALSE(std::filesystem::exists(started));
}

// Processes whose command line mentions `text`.
int processesMentioning(const std::string& text) {
  int count = 0;
  DIR* proc = ::opendir("/proc");
  if (!proc) return 0;
  while (dirent* entry = ::readdir(proc)) {
    const std::string name = entry->d_name;
    // In /proc the entries whose names consist of digits are the processes; the others, "self"
    // among them, are skipped, so that no process is counted twice.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // The arguments in cmdline are separated by zero bytes, so the file is read as a whole into a
    // string and searched there. A process that ended after it was listed gives empty content and
    // is not counted.
    std::ifstream cmdline("/proc/" + name + "/cmdline", std::ios::binary);
    std::ostringstream content;
    content << cmdline.rdbuf();
    if (content.str().find(text) != std::string::npos) ++count;
  }
  ::closedir(proc);
  return count;
}

// The path below the temporary directory is unique to this run, so servers of other tests are not
// counted. The application itself is not counted either: it gets the data root through the
// environment, and its command line holds just the program and --drive.
TEST(DriveEndToEnd, WithoutAServerTheApplicationBringsTheReferenceServerAndStopsIt) {
  TempDir data;
  const std::string state = (data.path() / "devserver").string();
  {
    DrivenApp app(environmentFor(data, nullptr));
    EXPECT_EQ(app.send("wait"), std::vector<std::string>{"ok"}) << app.errors();
    // The shipped update reply turns the remote switch on: the first check brings the tab back.
    EXPECT_EQ(tabItems(app).size(), 3u) << app.errors();
    EXPECT_EQ(processesMentioning(state), 1);
    EXPECT_EQ(app.quit(), 0) << app.errors();
  }
  EXPECT_EQ(processesMentioning(state), 0) << "the server ends with the application";
  // Read after the process has ended. The log shows that the application really asked the server
  // it had started, not merely that one was running.
  std::ifstream log(data.path() / "devserver" / "requests.log");
  std::ostringstream requests;
  requests << log.rdbuf();
  EXPECT_NE(requests.str().find("getUpInfo"), std::string::npos) << requests.str();
}

// `vantrel blocker status` on the same data root: "enabled"/"disabled", then "N rules in force".
std::string blockerStatus(const TempDir& data) {
  // Runs as a second process while the driven application may still be up, so it reports what is
  // stored under the data root, not what the screen claims.
  const ProgramRun run =
      runProgram({VANTREL_APP, "blocker", "status"}, {"VANTREL_DATA_ROOT=" + data.path().string()});
  // A failed run gives a text with its exit status and error output. It equals none of the
  // expected answers, so the comparison fails and prints the cause.
  return run.status == 0 ? run.out : "exit " + std::to_string(run.status) + ": " + run.err;
}

// Counts the entries of the top-level array. A missing file, invalid JSON or another kind of value
// gives 0.
std::size_t rulesIn(const char* resource) {
  std::ifstream in(sourceResources() / resource);
  std::ostringstream text;
  text << in.rdbuf();
  const std::optional<Value> rules = readJson(text.str());
  return rules && rules->asArray() ? rules->asArray()->size() : 0;
}

// Two conditions have to hold before rules are in force: the blocker is enabled in the system
// settings, and at least one category is on. The test changes them one at a time and asks the
// separate status command after each change.
TEST(DriveEndToEnd, EnabledInTheSystemSettingsACategoryTurnedOnIsInForce) {
  DevserverProcess server;
  ASSERT_TRUE(server.running()) << server.error();
  TempDir data;
  DrivenApp app(environmentFor(data, &server));
  ASSERT_EQ(app.send("wait").back(), "ok") << app.errors();
  std::vector<std::string> screen = app.send("dump");
  ASSERT_EQ(linesWith(screen, "name=AlertSettingView").size(), 1u) << joined(screen);
  EXPECT_EQ(linesWith(screen, "Switch off index=").size(), 7u) << joined(screen);
  EXPECT_EQ(blockerStatus(data), "disabled\n0 rules in force\n");

  // The guide's button opens the system settings; the application is in the background.
  ASSERT_EQ(app.send("tap settingBtn").back(), "ok");
  screen = app.send("dump");
  EXPECT_EQ(linesWith(screen, "name=AlertSettingView").size(), 0u) << joined(screen);
  EXPECT_EQ(linesWith(screen, "Switch off index=0 name=contentBlockerSwitch").size(), 1u)
      << joined(screen);
  ASSERT_EQ(app.send("tap contentBlockerSwitch").back(), "ok");
  EXPECT_EQ(linesWith(app.send("dump"), "Switch on index=0 name=contentBlockerSwitch").size(), 1u);
  // Enabled, yet without rules: all seven categories were off when the application started, and
  // none has been turned on since.
  EXPECT_EQ(blockerStatus(data), "enabled\n0 rules in force\n");

  // Back in the foreground, the page learns that the blocker is enabled: no guide any more.
  ASSERT_EQ(app.send("tap returnButton").back(), "ok");
  ASSERT_EQ(app.send("wait").back(), "ok");
  screen = app.send("dump");
  EXPECT_EQ(linesWith(screen, "name=SystemSettingsScreen").size(), 0u) << joined(screen);
  EXPECT_EQ(linesWith(screen, "name=AlertSettingView").size(), 0u) << joined(screen);
  ASSERT_EQ(app.send("switch 0 0 on").back(), "ok");
  // The switch answers before its effects need to be complete; "wait" comes first, so that the
  // status below is read after the reload.
  ASSERT_EQ(app.send("wait").back(), "ok");
  screen = app.send("dump");
  EXPECT_EQ(linesWith(screen, "Switch on index=0").size(), 1u) << joined(screen);
  EXPECT_EQ(linesWith(screen, "name=AlertSettingView").size(), 0u) << joined(screen);
  // The expected number is counted from the resource itself, so the list can grow or shrink
  // without a change here.
  EXPECT_EQ(blockerStatus(data),
            "enabled\n" + std::to_string(rulesIn("AdsBlockList.json")) + " rules in force\n");

  // Every category off: the extension serves no rules, though the rules file stays.
  ASSERT_EQ(app.send("switch 0 0 off").back(), "ok");
  ASSERT_EQ(app.send("wait").back(), "ok");
  EXPECT_EQ(blockerStatus(data), "enabled\n0 rules in force\n");
  EXPECT_EQ(app.quit(), 0) << app.errors();
}

// Rule lists the browser refuses, or none at all: the reload fails (and is retried up to its
// cap), no rules come into force, and the page goes on working; a good list afterwards is in
// force again.
TEST(DriveEndToEnd, ARulesFileTheBrowserRefusesPutsNoRulesInForceAndThePageGoesOn) {
  DevserverProcess server;
  ASSERT_TRUE(server.running()) << server.error();
  const struct {
    const char* name;
    const char* adsList;  // the advertising list's content; null: no such resource
  } cases[] = {
      {"one bad rule", R"([{"trigger": {"url-filter": "ads"}}])"},
      {"not JSON", "this is not JSON"},
      {"no such resource", nullptr},
  };
  // Each case gets a new data directory, so neither a stored switch nor a rules file from an
  // earlier case can influence the count.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir data;
    TempDir resources;
    // The list is replaced in a copy, which leaves the source tree untouched for other tests.
    // Removing the file first covers the null case; the other cases write it anew.
    std::filesystem::copy(sourceResources(), resources.path(),
                          std::filesystem::copy_options::recursive);
    std::filesystem::remove(resources.path() / "AdsBlockList.json");
    if (c.adsList) std::ofstream(resources.path() / "AdsBlockList.json") << c.adsList;
    std::map<std::string, std::string> environment = environmentFor(data, &server);
    environment["VANTREL_RESOURCES"] = resources.path().string();
    // Enabled from the command line before the launch. Otherwise the 0 rules expected below could
    // come from a disabled blocker instead of the refused list.
    ASSERT_EQ(runProgram({VANTREL_APP, "blocker", "enable"},
                         {"VANTREL_DATA_ROOT=" + data.path().string()})
                  .status,
              0);

    DrivenApp app(environment);
    ASSERT_EQ(app.send("wait").back(), "ok") << app.errors();
    ASSERT_EQ(app.send("switch 0 0 on").back(), "ok");
    ASSERT_EQ(app.send("wait").back(), "ok") << "the failing reload ends";
    EXPECT_EQ(blockerStatus(data), "enabled\n0 rules in force\n");

    // The second category goes on while the refused one is still on, and then the refused one goes
    // off. After the wait, just the privacy list may count.
    ASSERT_EQ(app.send("switch 0 1 on").back(), "ok");
    ASSERT_EQ(app.send("switch 0 0 off").back(), "ok");
    ASSERT_EQ(app.send("wait").back(), "ok");
    const std::vector<std::string> screen = app.send("dump");
    EXPECT_EQ(linesWith(screen, "Switch on index=1").size(), 1u) << joined(screen);
    // The copy changed only the advertising list, so counting the privacy list in the source
    // resources gives the number for the copy as well.
    EXPECT_EQ(blockerStatus(data),
              "enabled\n" + std::to_string(rulesIn("PrivacyProList.json")) + " rules in force\n");
    EXPECT_EQ(app.quit(), 0) << app.errors();
  }
}

}  // namespace
}  // namespace vantrel::testing
