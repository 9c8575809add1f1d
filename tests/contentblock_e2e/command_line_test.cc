/*
 * Runs the built command-line program as a child process and checks what its user would see: the
 * exit status, both output streams and the files it leaves. Each test has a temporary folder that
 * serves as the program's home and holds its data root, so the runs of one test share their state
 * through files, while another test starts afresh. Runs go through vantrel(), which builds the
 * arguments and environment, sends the output to files and waits for the exit; a variant wraps it
 * to limit file sizes. Expected rules are computed from the source lists with the shared JSON
 * helpers, and the fetch tests talk to a devserver process.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <string>
#include <vector>

#include "../contentblock/test_files.h"
#include "platform/host/plist_value.h"
#include "platform/host/simulated_content_blocker_manager.h"
#include "support/devserver_process.h"
#include "support/test_platform.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;

struct ProgramRun {
  // A failed spawn leaves -1 too. WEXITSTATUS yields 0 to 255, so a crash cannot pass for an
  // expected status of 1 or 2.
  int status = -1;  // the exit status; -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// A run of build/bin/vantrel in a home and data root of its own, with `settings` (NAME=VALUE)
// as its only environment besides PATH and HOME.
class ContentBlockCommandTest : public ::testing::Test {
 protected:
  fs::path dataRoot() const { return folder_.path() / "data"; }
  fs::path container() const { return dataRoot() / "Containers" / "group.com.vantrel.pro"; }
  // The fetch tests compare this file byte for byte, and the blocker test writes it directly.
  fs::path groupStore() const {
    return container() / "Library" / "Preferences" / "group.com.vantrel.pro.plist";
  }

  // With `input`, the program reads that file as its standard input.
  ProgramRun vantrel(std::vector<std::string> arguments, std::vector<std::string> settings = {},
                     const std::optional<fs::path>& input = std::nullopt) {
    // By convention argv[0] is the program itself. The vectors are taken by value, so these
    // additions do not reach the caller.
    arguments.insert(arguments.begin(), VANTREL_BINARY);
    settings.push_back("PATH=/usr/bin:/bin");
    settings.push_back("HOME=" + folder_.path().string());
    settings.push_back("VANTREL_DATA_ROOT=" + dataRoot().string());
    // Files rather than pipes: a long output cannot fill a pipe and block the child while this
    // process sits in waitpid. Each run truncates both files, so they are read into the result
    // before returning.
    const fs::path out = folder_.path() / "stdout", err = folder_.path() / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Without `input` the child inherits the standard input of the test process.
    if (input) posix_spawn_file_actions_addopen(&actions, 0, input->c_str(), O_RDONLY, 0);
    // These hold bare pointers into the strings above, so both string vectors must be complete by
    // now and stay unchanged until the spawn. posix_spawn finds the end of each list by its null
    // pointer.
    std::vector<char*> argv, envp;
    for (auto& argument : arguments) argv.push_back(argument.data());
    for (auto& setting : settings) envp.push_back(setting.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    pid_t pid;
    ProgramRun run;
    // posix_spawn returns an error number, not -1, and sets pid only on success. Waiting for the
    // exit also ensures that the output files are complete when they are read below.
    if (posix_spawn(&pid, VANTREL_BINARY, &actions, nullptr, argv.data(), envp.data()) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    // An output file that cannot be read counts as empty output.
    run.out = readFile(out).value_or("");
    run.err = readFile(err).value_or("");
    return run;
  }

  // The same with the size of the files it writes limited, as a full disk does: the write that
  // passes the limit fails (SIGXFSZ, ignored here, stays ignored in the program).
  ProgramRun vantrelWithFileSizeLimit(std::vector<std::string> arguments,
                                      std::vector<std::string> settings, rlim_t limit) {
    // Infinity is the default of the case table below and means an ordinary run, with neither
    // signal handling nor limits touched.
    if (limit == RLIM_INFINITY) return vantrel(std::move(arguments), std::move(settings));
    struct sigaction ignore {
    }, previous{};
    // The default action of SIGXFSZ would kill the program at the write in question; with the
    // signal ignored, the write returns an error that the program has to handle. An ignored signal
    // stays ignored across a spawn.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit original{};
    getrlimit(RLIMIT_FSIZE, &original);
    // Only the soft limit is lowered, because an unprivileged process cannot raise its hard limit
    // again. The child inherits the limit, which covers its stdout and stderr files as well as the
    // store.
    rlimit small = original;
    small.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &small);
    ProgramRun run = vantrel(std::move(arguments), std::move(settings));
    // The limit goes back before the signal: in the other order, a long write in this process
    // could meet the signal's default action and end the test.
    setrlimit(RLIMIT_FSIZE, &original);
    sigaction(SIGXFSZ, &previous, nullptr);
    return run;
  }

  // The child gets nothing of the test's own environment, so all that it must know of the server
  // has to be listed here.
  static std::vector<std::string> serverSettings(const DevserverProcess& server) {
    return {"VANTREL_SERVER_HOST=" + server.host(), "VANTREL_CA_FILE=" + server.caFile().string(),
            std::string("VANTREL_PAYLOAD_KEY=") + kDevserverPayloadKey,
            std::string("VANTREL_SIGN_SALT=") + kDevserverSignatureSalt};
  }

  // Lives as long as the test, which lets a later run find what an earlier one stored.
  TempDir folder_;
};

// Merges two lists twice in one order and once in the other. The expected file is the elements of
// the first source followed by those of the second, so a lost, repeated or misplaced rule shows
// up.
TEST_F(ContentBlockCommandTest, MergePrintsTheRulesFileAfterWritingTheListsInOrder) {
  const fs::path ads = sourceResources() / "AdsBlockList.json";
  const fs::path images = sourceResources() / "ImageBlockList.json";

  const ProgramRun run = vantrel({"merge", ads.string(), images.string()});

  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, (container() / "Blocker.json").string() + "\n");
  std::vector<std::string> expected = *arrayElementsOfFile(ads);
  const std::vector<std::string> imageRules = *arrayElementsOfFile(images);
  expected.insert(expected.end(), imageRules.begin(), imageRules.end());
  EXPECT_EQ(arrayElementsOfFile(container() / "Blocker.json"), expected);

  // Again, through what the first run left in the caches folder: the same bytes, and the file in
  // place is kept; in the other order, the file is replaced.
  const std::string first = readFile(container() / "Blocker.json").value();
  // The inode number tells a kept file from one that another file has replaced, which equal bytes
  // alone could not show. A file that cannot be examined gives 0.
  const auto inodeOf = [](const fs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
  };
  const ino_t inode = inodeOf(container() / "Blocker.json");
  ASSERT_EQ(vantrel({"merge", ads.string(), images.string()}).status, 0);
  // With the comparison inside EXPECT_TRUE, a mismatch does not print both whole files.
  EXPECT_TRUE(readFile(container() / "Blocker.json") == first);
  EXPECT_EQ(inodeOf(container() / "Blocker.json"), inode);
  ASSERT_EQ(vantrel({"merge", images.string(), ads.string()}).status, 0);
  expected = imageRules;
  const std::vector<std::string> adRules = *arrayElementsOfFile(ads);
  expected.insert(expected.end(), adRules.begin(), adRules.end());
  EXPECT_EQ(arrayElementsOfFile(container() / "Blocker.json"), expected);
  EXPECT_NE(inodeOf(container() / "Blocker.json"), inode);
}

// Covers a merge without sources, one with only unusable sources and one that mixes an unusable
// source with a good one. A skipped source is reported on the error stream in each case, but it
// makes the command fail only when no other source supplies rules.
TEST_F(ContentBlockCommandTest, MergeNamesEachSkippedFileAndFailsWhenNothingWasWritten) {
  const ProgramRun none = vantrel({"merge"});
  EXPECT_NE(none.status, 0);
  EXPECT_EQ(none.out, "");

  const fs::path absent = folder_.path() / "absent.json";
  const fs::path folder = folder_.path() / "folder.json";
  const fs::path prose = folder_.path() / "prose.json";
  const fs::path object = folder_.path() / "object.json";
  const fs::path empty = folder_.path() / "empty.json";
  fs::create_directory(folder);
  writeFile(prose, "block ads");
  writeFile(object, R"({"trigger": {}})");
  // Valid JSON and an array, but without elements: it must get a reason of its own instead of
  // passing as a source.
  writeFile(empty, "[ ]");
  const std::vector<std::pair<fs::path, std::string>> skipped = {
      {absent, "cannot be opened: No such file or directory"},
      {folder, "not a regular file"},
      {prose, "not JSON"},
      {object, "its top level is not an array"},
      {empty, "an empty array"},
  };
  std::vector<std::string> arguments = {"merge"};
  for (const auto& [path, reason] : skipped) arguments.push_back(path.string());
  const ProgramRun run = vantrel(arguments);
  EXPECT_EQ(run.status, 1);
  // The path of the rules file is printed only after it was written, so a failed merge leaves the
  // standard output empty.
  EXPECT_EQ(run.out, "");
  for (const auto& [path, reason] : skipped)
    EXPECT_NE(run.err.find("skipped " + path.string() + ": " + reason), std::string::npos)
        << run.err;
  EXPECT_NE(run.err.find("no file had rules"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(container() / "Blocker.json"));

  // A byte-order mark and an integer beyond 64 bits are JSON as the platform reads it: the
  // digits are copied as they stand.
  const fs::path marked = folder_.path() / "marked.json";
  // The first three bytes are the UTF-8 byte-order mark; the last escape ends at the bracket,
  // which is no hex digit. The number has 30 digits, while the largest unsigned 64-bit integer has
  // 20.
  writeFile(marked,
            "\xEF\xBB\xBF[{\"trigger\": {\"url-filter\": \"ads\"}, \"n\": "
            "123456789012345678901234567890}]");
  const ProgramRun written = vantrel({"merge", absent.string(), marked.string()});
  EXPECT_EQ(written.status, 0) << written.err;
  EXPECT_EQ(written.out, (container() / "Blocker.json").string() + "\n");
  EXPECT_NE(written.err.find("skipped " + absent.string()), std::string::npos) << written.err;
  // Searched as plain text, since arrayElementsOfFile parses with simdjson's DOM, which by default
  // fails on an integer of this size. Finding all the digits also shows that the number was not
  // rounded through a floating-point value.
  EXPECT_NE(
      readFile(container() / "Blocker.json").value_or("").find("123456789012345678901234567890"),
      std::string::npos);
}

TEST_F(ContentBlockCommandTest, FetchListsStoresTheServersLists) {
  DevserverProcess server;
  ASSERT_TRUE(server.running()) << server.error();

  const ProgramRun run = vantrel({"fetch-lists"}, serverSettings(server));

  EXPECT_EQ(run.status, 0) << run.err;
  // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
  // rest of the line open.
  EXPECT_EQ(run.out.rfind("ContentBlockerList stored: ads ", 0), 0u) << run.out;
  EXPECT_EQ(run.out.find("(not a list)"), std::string::npos) << run.out;
  EXPECT_TRUE(fs::exists(groupStore()));
}

// Every way the fetch can end without lists ends the command with a message and a failure
// status, and leaves the stored lists as they were.
TEST_F(ContentBlockCommandTest, FetchListsThatGetsNoListsFailsAndKeepsTheStoredOnes) {
  DevserverProcess server;
  ASSERT_TRUE(server.running()) << server.error();
  // A good fetch first, so that there is a store which the failures below could damage.
  ASSERT_EQ(vantrel({"fetch-lists"}, serverSettings(server)).status, 0);
  const auto stored = readFile(groupStore());
  // Without this check, a store that was never written would match in every case below, as two
  // empty optionals compare equal.
  ASSERT_TRUE(stored);

  // The fault is an option given when a server starts, so the failing server is a second process
  // and the first keeps answering normally.
  DevserverOptions failing;
  failing.fault = "status:500";
  failing.faultService = "listAafari";
  DevserverProcess failingServer(failing);
  ASSERT_TRUE(failingServer.running()) << failingServer.error();

  struct Case {
    const char* name;
    std::vector<std::string> settings;
    // Each case that uses the healthy server brings its own reply, so none depends on what the
    // case before it left there.
    std::string reply;  // written to the server first, when set
    const char* message;
    rlim_t fileSizeLimit = RLIM_INFINITY;  // below the new store's size: a full disk
  };
  // A reply with all seven lists, used as a template. Replacing LONG together with its quotes
  // gives the list [null]; replacing the bare word gives one long string.
  const std::string sevenLists =
      R"({"success": true, "ads": ["LONG"], "privacy": [], "image": [], "font": [],
          "popUps": [], "cookies": [], "sexWeb": []})";
  // The cases go from no connection, through an error status and unusable replies, to a store that
  // cannot be saved. In the last one a single string of 65536 characters meets a file limit of
  // 16384 bytes, so the write fails partway.
  const Case cases[] = {
      {"no server",
       {"VANTREL_SERVER_HOST=127.0.0.1:1"},
       "",
       "not fetched: nothing answers at 127.0.0.1"},
      {"server error", serverSettings(failingServer), "", "not fetched: the server answered 500"},
      {"success false", serverSettings(server), R"({"success": false})", "did not succeed"},
      {"six lists", serverSettings(server),
       R"({"success": true, "ads": [], "privacy": [], "image": [], "font": [], "popUps": [],
           "cookies": []})",
       "has no list \"sexWeb\""},
      {"a null in a list", serverSettings(server),
       std::regex_replace(sevenLists, std::regex("\"LONG\""), "null"), "could not be saved"},
      {"a full disk", serverSettings(server),
       std::regex_replace(sevenLists, std::regex("LONG"), std::string(64 * 1024, 'x')),
       "could not be saved", 16 * 1024},
  };
  for (const Case& c : cases) {
    if (!c.reply.empty()) server.writeReply("listAafari", c.reply);
    const ProgramRun run = vantrelWithFileSizeLimit({"fetch-lists"}, c.settings, c.fileSizeLimit);
    EXPECT_EQ(run.status, 1) << c.name << ": " << run.out << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
    EXPECT_NE(run.err.find("the stored lists are unchanged"), std::string::npos) << run.err;
    // The names of the service and of the stored key are internal and must not appear in a message
    // to the user.
    for (const char* internal : {"listAafari", "ContentBlockerList"})
      EXPECT_EQ(run.err.find(internal), std::string::npos) << c.name << ": " << run.err;
    // Compared after each case, so that a changed store is reported under the case that changed
    // it.
    EXPECT_EQ(readFile(groupStore()), stored) << c.name;
  }
}

// Follows the setting and the rule count through separate processes that have only files in
// common. The two values are independent: enabling brings no rules into force, and disabling
// leaves the count as it was.
TEST_F(ContentBlockCommandTest, BlockerCommandSetsTheSystemSettingAndReportsTheRulesInForce) {
  ProgramRun status = vantrel({"blocker", "status"});
  EXPECT_EQ(status.status, 0) << status.err;
  EXPECT_EQ(status.out, "disabled\n0 rules in force\n");

  EXPECT_EQ(vantrel({"blocker", "enable"}).status, 0);
  EXPECT_EQ(vantrel({"blocker", "status"}).out, "enabled\n0 rules in force\n");

  // What a reload of the host's blocker (here in this process) puts in force shows in another.
  const fs::path ads = sourceResources() / "AdsBlockList.json";
  ASSERT_EQ(vantrel({"merge", ads.string()}).status, 0);
  // No lists were fetched in this test, so the folder of the store may not exist yet.
  fs::create_directories(groupStore().parent_path());
  writeFile(groupStore(), *binaryPlistData(Value(Dictionary{
                              {"SafariSwitch", Value(Array{Value(true), Value(false)})}})));
  // Built on the settings file, container and store inside this test's data root, so it works on
  // the state that the program's runs leave and read.
  SimulatedContentBlockerManager blocker(dataRoot() / "SystemSettings.plist", container(),
                                         groupStore(), {"com.vantrel.pro.contentblocker"}, 50000);
  // The outcome arrives through a callback, possibly on another thread. get() blocks until it is
  // there, so the status runs below start after the reload; an empty optional means no error.
  std::promise<std::optional<std::string>> reloaded;
  blocker.reloadContentBlocker("com.vantrel.pro.contentblocker",
                               [&](auto error) { reloaded.set_value(error); });
  ASSERT_EQ(reloaded.get_future().get(), std::nullopt);
  // Only one list was merged, so its own element count is the number of rules expected in force.
  const std::size_t rules = arrayElementsOfFile(ads)->size();
  EXPECT_EQ(vantrel({"blocker", "status"}).out,
            "enabled\n" + std::to_string(rules) + " rules in force\n");

  EXPECT_EQ(vantrel({"blocker", "disable"}).status, 0);
  EXPECT_EQ(vantrel({"blocker", "status"}).out,
            "disabled\n" + std::to_string(rules) + " rules in force\n");
  // An unknown subcommand gives 2, a wrong command line, as against 1 for a command that ran and
  // failed.
  EXPECT_EQ(vantrel({"blocker", "toggle"}).status, 2);
}

// Compares the whole output for each kind of rules file: the problems in order, then the count,
// the limit and the verdict. Rules are numbered from 0, and a problem with the file as a whole is
// labelled "file" instead of a number.
TEST_F(ContentBlockCommandTest, RulesCheckListsEachProblemAndTheVerdict) {
  const std::string good = R"({"trigger":{"url-filter":"ads"},"action":{"type":"block"}})";
  const std::string bad = R"({"trigger":{"url-filter":"a|b"},"action":{"type":"block"}})";
  auto list = [](const std::vector<std::string>& rules) {
    std::string text = "[";
    // A text longer than the opening bracket already holds a rule and needs a separator. Two rules
    // give "[a,\nb]", and no rules give "[]".
    for (const std::string& rule : rules) text += (text.size() > 1 ? ",\n" : "") + rule;
    return text + "]";
  };
  // With the good rule put in front, the 103 bad ones have the numbers 1 to 103. The report names
  // the first 100 and sums up the remaining 3, and the total is 104 rules.
  std::vector<std::string> manyBad(103, bad);
  manyBad.insert(manyBad.begin(), good);
  std::string hundredLines;
  for (int i = 1; i <= 100; ++i)
    hundredLines +=
        "rule " + std::to_string(i) + ": url-filter: disjunction (|) is not supported\n";
  struct Case {
    const char* name;
    // Nothing here means that the file does not exist, unlike an empty text.
    std::optional<std::string> contents;
    std::vector<std::string> settings;
    int status;
    std::string out;
  };
  // The two longest lists are the same 50001 rules, one more than the usual limit: rejected by
  // default, accepted once the system version given in the environment raises the limit to 150000.
  const std::vector<Case> cases = {
      {"accepted", list({good, good}), {}, 0, "2 rules, limit 50000: ok\n"},
      {"two problems",
       list({good, bad, "[]"}),
       {},
       1,
       "rule 1: url-filter: disjunction (|) is not supported\nrule 2: not an object\n"
       "3 rules, limit 50000: rejected\n"},
      {"many problems",
       list(manyBad),
       {},
       1,
       hundredLines + "... and 3 more\n104 rules, limit 50000: rejected\n"},
      {"missing", std::nullopt, {}, 1, "file: no such file\n0 rules, limit 50000: rejected\n"},
      {"not an array",
       good,
       {},
       1,
       "file: the top level is not an array\n0 rules, limit 50000: rejected\n"},
      {"no rules", "[]", {}, 1, "file: no rules\n0 rules, limit 50000: rejected\n"},
      {"over the limit",
       list(std::vector<std::string>(50001, good)),
       {},
       1,
       "file: more rules than the limit of 50000\n50001 rules, limit 50000: rejected\n"},
      {"the limit from system version 15",
       list(std::vector<std::string>(50001, good)),
       {"VANTREL_SYSTEM_VERSION=15.1"},
       0,
       "50001 rules, limit 150000: ok\n"},
  };
  const fs::path file = folder_.path() / "rules.json";
  for (const Case& c : cases) {
    // Removes the list of the case before; otherwise the "missing" case would find a file left in
    // place.
    fs::remove(file);
    if (c.contents) writeFile(file, *c.contents);
    const ProgramRun run = vantrel({"rules", "check", file.string()}, c.settings);
    EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
    EXPECT_EQ(run.out, c.out) << c.name;
  }
  const ProgramRun notJson =
      vantrel({"rules", "check", (sourceResources() / "Config.plist").string()});
  EXPECT_EQ(notJson.status, 1);
  // Only the start is compared, since the text in the parentheses gives the details of the parse
  // error.
  EXPECT_EQ(notJson.out.rfind("file: not JSON (", 0), 0u) << notJson.out;
}

// Merges all seven bundled lists and checks the result without naming a file, which makes the
// command take the shared rules file from the container. It fails once the lists together outgrow
// 50000 rules or one of them gains a rule that the check rejects.
TEST_F(ContentBlockCommandTest, RulesCheckJudgesTheSharedRulesFileOfOurOwnLists) {
  std::vector<std::string> merge = {"merge"};
  for (const char* name : {"AdsBlockList", "PrivacyProList", "ImageBlockList", "FontBlockList",
                           "PopupBlockList", "CookieBlockList", "SexBlockList"})
    merge.push_back((sourceResources() / (std::string(name) + ".json")).string());
  ASSERT_EQ(vantrel(merge).status, 0);
  const ProgramRun run = vantrel({"rules", "check"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, std::to_string(arrayElementsOfFile(container() / "Blocker.json")->size()) +
                         " rules, limit 50000: ok\n");
}

// Each case names a request and expects the actions that apply, then the numbers of the rules that
// decided them, counted from 0 in the file below.
TEST_F(ContentBlockCommandTest, RulesMatchAnswersWithTheActionsAndTheDecidingRules) {
  const fs::path rules = folder_.path() / "rules.json";
  writeFile(rules, R"([
    {"trigger":{"url-filter":"ads"},"action":{"type":"block"}},
    {"trigger":{"url-filter":".*","if-domain":["*news.com"]},
     "action":{"type":"css-display-none","selector":".banner"}},
    {"trigger":{"url-filter":"ads","if-domain":["partner.com"]},
     "action":{"type":"ignore-previous-rules"}},
    {"trigger":{"url-filter":"^http://"},"action":{"type":"make-https"}},
    {"trigger":{"url-filter":"track","load-type":["third-party"]},"action":{"type":"block-cookies"}}
  ])");
  struct Case {
    std::vector<std::string> arguments;
    std::string out;
  };
  // For the last case, rules 0, 2 and 3 match: rule 2 cancels the block of rule 0 before it, while
  // rule 3 comes later and still applies, hence "2 3". The two track requests differ only in their
  // page: from another site the load is third-party and rule 4 applies, from its own site nothing
  // does. Without --from, the URL itself serves as the page, as the news.com case shows. Actions
  // are not printed in rule order: block-cookies of rule 4 precedes the action of rule 1.
  const std::vector<Case> cases = {
      {{"https://x.com/ads.js", "--type", "script"}, "block\nrules: 0\n"},
      {{"http://x.com/ads.js"}, "block make-https\nrules: 0 3\n"},
      {{"https://www.news.com/"}, "css-display-none .banner\nrules: 1\n"},
      {{"https://t.io/track", "--type", "image", "--from", "https://www.news.com/"},
       "block-cookies css-display-none .banner\nrules: 1 4\n"},
      {{"https://t.io/track", "--type", "image", "--from", "https://t.io/"}, "none\nrules:\n"},
      {{"http://x.com/ads", "--from", "https://partner.com/"}, "make-https\nrules: 2 3\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"rules", "match"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    // Names the test's own file, as no rules file exists in the container here.
    arguments.insert(arguments.end(), {"--rules", rules.string()});
    const ProgramRun run = vantrel(arguments);
    EXPECT_EQ(run.status, 0) << c.arguments[0] << ": " << run.err;
    EXPECT_EQ(run.out, c.out) << c.arguments[0];
  }
  // An unknown resource type on the command line is a usage error with status 2; rules that cannot
  // be used, as below, give 1.
  EXPECT_EQ(
      vantrel({"rules", "match", "https://x.com/", "--type", "video", "--rules", rules.string()})
          .status,
      2);
  writeFile(folder_.path() / "bad.json", "[]");
  const ProgramRun rejected = vantrel(
      {"rules", "match", "https://x.com/", "--rules", (folder_.path() / "bad.json").string()});
  EXPECT_EQ(rejected.status, 1);
  EXPECT_NE(rejected.err.find("no rules"), std::string::npos) << rejected.err;
}

// Feeds requests through the standard input and expects one answer for each line that is not
// blank. A malformed line gets an error in its place and the run goes on, so the exit status is
// still 0.
TEST_F(ContentBlockCommandTest, RulesMatchBatchAnswersEachLine) {
  fs::create_directories(container());
  writeFile(
      container() / "Blocker.json",
      R"([{"trigger":{"url-filter":"ads","resource-type":["script"]},"action":{"type":"block"}}])");
  // Six lines, five answers: the blank second line gets none. The image fails the rule's
  // script-only condition, "video" is no known type, the fifth line has a field too many, and the
  // last line is answered although no newline ends it.
  writeFile(folder_.path() / "requests",
            "https://x.com/ads.js script https://y.com/\n\nhttps://x.com/ads.png image\n"
            "https://x.com/ads.js video\nhttps://x.com/ads.js script https://y.com/ extra\n"
            "https://x.com/ads.js script");
  const ProgramRun run = vantrel({"rules", "match", "--batch"}, {}, folder_.path() / "requests");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "block\nnone\nerror: unknown resource type \"video\"\n"
            "error: a line is URL TYPE PAGE_URL\nblock\n");
}

}  // namespace
}  // namespace vantrel::testing
