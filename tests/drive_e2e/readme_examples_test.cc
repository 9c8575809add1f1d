// The README's driving examples, run as they stand there: every sample script, and the dump of a
// first launch.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "driven_app.h"
#include "support/test_platform.h"

namespace vantrel::testing {
namespace {

constexpr const char* kIndent = "    ";

std::vector<std::string> readmeLines() {
  std::ifstream file(VANTREL_README);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

// The indented block that follows the line ending in `lead`, without its indentation.
std::vector<std::string> blockAfter(const std::vector<std::string>& lines,
                                    const std::string& lead) {
  std::vector<std::string> block;
  std::size_t i = 0;
  while (i < lines.size() && !lines[i].ends_with(lead)) ++i;
  for (++i; i < lines.size() && lines[i].empty(); ++i) {
  }
  for (; i < lines.size() && lines[i].starts_with(kIndent); ++i)
    block.push_back(lines[i].substr(4));
  return block;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

// Whether `shown` has the lines of `example` in order, where an example line of only "..." (as
// indented as its neighbours) stands for any lines.
bool showsExample(const std::vector<std::string>& shown, const std::vector<std::string>& example) {
  std::size_t at = 0;
  bool skipping = false;
  for (const std::string& line : example) {
    if (line.find_first_not_of(' ') != std::string::npos &&
        line.substr(line.find_first_not_of(' ')) == "...") {
      skipping = true;
      continue;
    }
    while (at < shown.size() && shown[at] != line && skipping) ++at;
    if (at >= shown.size() || shown[at] != line) return false;
    ++at;
    skipping = false;
  }
  return true;
}

TEST(ReadmeExamples, EveryDrivingScriptRunsAsShown) {
  std::vector<std::string> scripts;
  for (const std::string& line : readmeLines())
    if (line.starts_with(kIndent) && line.find("| build/bin/vantrel --drive") != std::string::npos)
      scripts.push_back(line.substr(4));
  ASSERT_FALSE(scripts.empty());
  for (const std::string& script : scripts) {
    SCOPED_TRACE(script);
    TempDir data;
    std::string command = script;
    replaceAll(command, "build/bin/vantrel", VANTREL_APP);
    replaceAll(command, "/tmp/screen.png", (data.path() / "screen.png").string());
    const std::filesystem::path file = data.path() / "script.sh";
    const std::filesystem::path answers = data.path() / "answers.txt";
    std::ofstream(file) << command << "\n";
    // A script that plays a tutorial video runs GStreamer's plugins, whose threads and state
    // left at exit a sanitized build would report as the program's; the leak and race checks
    // are the other tests' (which play no video), this one runs the examples.
    const std::string run = "VANTREL_DATA_ROOT='" + (data.path() / "root").string() +
                            "' VANTREL_SERVER_HOST= VANTREL_CA_FILE= QT_QPA_PLATFORM=offscreen " +
                            "ASAN_OPTIONS=detect_leaks=0 TSAN_OPTIONS=report_bugs=0 bash '" +
                            file.string() + "' > '" + answers.string() + "' 2>&1";
    const int status = std::system(run.c_str());
    std::ifstream output(answers);
    std::stringstream text;
    text << output.rdbuf();
    ASSERT_TRUE(WIFEXITED(status)) << text.str();
    EXPECT_EQ(WEXITSTATUS(status), 0) << text.str();
    EXPECT_EQ(text.str().find("error:"), std::string::npos) << text.str();
    if (script.find("/tmp/screen.png") != std::string::npos) {
      EXPECT_TRUE(std::filesystem::exists(data.path() / "screen.png")) << text.str();
    }
  }
}

TEST(ReadmeExamples, TheDumpIsAFirstLaunchs) {
  const std::vector<std::string> example = blockAfter(readmeLines(), "says `...`):");
  ASSERT_FALSE(example.empty());
  TempDir data;
  DrivenApp app({{"VANTREL_DATA_ROOT", data.path().string()},
                 {"VANTREL_LANGUAGES", "en"},
                 {"TZ", "UTC"},
                 {"QT_QPA_PLATFORM", "offscreen"},
                 {"VANTREL_SERVER_HOST", ""},
                 {"VANTREL_CA_FILE", ""}});
  ASSERT_EQ(app.send("wait").back(), "ok") << app.errors();
  std::vector<std::string> dump = app.send("dump");
  ASSERT_EQ(dump.back(), "ok");
  dump.pop_back();
  std::string shown;
  for (const std::string& line : dump) shown += line + "\n";
  EXPECT_TRUE(showsExample(dump, example)) << shown;
  EXPECT_EQ(app.quit(), 0);
}

}  // namespace
}  // namespace vantrel::testing
