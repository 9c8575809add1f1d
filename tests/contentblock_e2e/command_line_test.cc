#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "../contentblock/test_files.h"
#include "support/devserver_process.h"
#include "support/test_platform.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;

struct ProgramRun {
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
  fs::path groupStore() const {
    return container() / "Library" / "Preferences" / "group.com.vantrel.pro.plist";
  }

  ProgramRun vantrel(std::vector<std::string> arguments, std::vector<std::string> settings = {}) {
    arguments.insert(arguments.begin(), VANTREL_BINARY);
    settings.push_back("PATH=/usr/bin:/bin");
    settings.push_back("HOME=" + folder_.path().string());
    settings.push_back("VANTREL_DATA_ROOT=" + dataRoot().string());
    const fs::path out = folder_.path() / "stdout", err = folder_.path() / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv, envp;
    for (auto& argument : arguments) argv.push_back(argument.data());
    for (auto& setting : settings) envp.push_back(setting.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    pid_t pid;
    ProgramRun run;
    if (posix_spawn(&pid, VANTREL_BINARY, &actions, nullptr, argv.data(), envp.data()) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = readFile(out).value_or("");
    run.err = readFile(err).value_or("");
    return run;
  }

  // The same with the size of the files it writes limited, as a full disk does: the write that
  // passes the limit fails (SIGXFSZ, ignored here, stays ignored in the program).
  ProgramRun vantrelWithFileSizeLimit(std::vector<std::string> arguments,
                                      std::vector<std::string> settings, rlim_t limit) {
    if (limit == RLIM_INFINITY) return vantrel(std::move(arguments), std::move(settings));
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit original{};
    getrlimit(RLIMIT_FSIZE, &original);
    rlimit small = original;
    small.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &small);
    ProgramRun run = vantrel(std::move(arguments), std::move(settings));
    setrlimit(RLIMIT_FSIZE, &original);
    sigaction(SIGXFSZ, &previous, nullptr);
    return run;
  }

  static std::vector<std::string> serverSettings(const DevserverProcess& server) {
    return {"VANTREL_SERVER_HOST=" + server.host(), "VANTREL_CA_FILE=" + server.caFile().string(),
            std::string("VANTREL_PAYLOAD_KEY=") + kDevserverPayloadKey,
            std::string("VANTREL_SIGN_SALT=") + kDevserverSignatureSalt};
  }

  TempDir folder_;
};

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
}

TEST_F(ContentBlockCommandTest, MergeOfNothingUsableWritesNothing) {
  const ProgramRun none = vantrel({"merge"});
  EXPECT_NE(none.status, 0);
  EXPECT_EQ(none.out, "");

  const ProgramRun missing = vantrel({"merge", (folder_.path() / "absent.json").string()});
  EXPECT_EQ(missing.status, 0) << missing.err;
  EXPECT_EQ(missing.out, (container() / "Blocker.json").string() + "\n");
  EXPECT_FALSE(fs::exists(container() / "Blocker.json"));
}

TEST_F(ContentBlockCommandTest, FetchListsStoresTheServersLists) {
  DevserverProcess server;
  ASSERT_TRUE(server.running()) << server.error();

  const ProgramRun run = vantrel({"fetch-lists"}, serverSettings(server));

  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("ContentBlockerList stored: ads ", 0), 0u) << run.out;
  EXPECT_EQ(run.out.find("(not a list)"), std::string::npos) << run.out;
  EXPECT_TRUE(fs::exists(groupStore()));
}

// Every way the fetch can end without lists ends the command with a message and a failure
// status, and leaves the stored lists as they were.
TEST_F(ContentBlockCommandTest, FetchListsThatGetsNoListsFailsAndKeepsTheStoredOnes) {
  DevserverProcess server;
  ASSERT_TRUE(server.running()) << server.error();
  ASSERT_EQ(vantrel({"fetch-lists"}, serverSettings(server)).status, 0);
  const auto stored = readFile(groupStore());
  ASSERT_TRUE(stored);

  DevserverOptions failing;
  failing.fault = "status:500";
  failing.faultService = "listAafari";
  DevserverProcess failingServer(failing);
  ASSERT_TRUE(failingServer.running()) << failingServer.error();

  struct Case {
    const char* name;
    std::vector<std::string> settings;
    std::string reply;  // written to the server first, when set
    const char* message;
    rlim_t fileSizeLimit = RLIM_INFINITY;  // below the new store's size: a full disk
  };
  const std::string sevenLists =
      R"({"success": true, "ads": ["LONG"], "privacy": [], "image": [], "font": [],
          "popUps": [], "cookies": [], "sexWeb": []})";
  const Case cases[] = {
      {"no server", {"VANTREL_SERVER_HOST=127.0.0.1:1"}, "", "failed"},
      {"server error", serverSettings(failingServer), "", "failed"},
      {"success false", serverSettings(server), R"({"success": false})", "without success"},
      {"six lists", serverSettings(server),
       R"({"success": true, "ads": [], "privacy": [], "image": [], "font": [], "popUps": [],
           "cookies": []})",
       "without the list \"sexWeb\""},
      {"a null in a list", serverSettings(server),
       std::regex_replace(sevenLists, std::regex("\"LONG\""), "null"), "refused or could not save"},
      {"a full disk", serverSettings(server),
       std::regex_replace(sevenLists, std::regex("LONG"), std::string(64 * 1024, 'x')),
       "refused or could not save", 16 * 1024},
  };
  for (const Case& c : cases) {
    if (!c.reply.empty()) server.writeReply("listAafari", c.reply);
    const ProgramRun run = vantrelWithFileSizeLimit({"fetch-lists"}, c.settings, c.fileSizeLimit);
    EXPECT_EQ(run.status, 1) << c.name << ": " << run.out << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
    EXPECT_EQ(readFile(groupStore()), stored) << c.name;
  }
}

}  // namespace
}  // namespace vantrel::testing
