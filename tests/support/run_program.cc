/*
 * Starts child programs with posix_spawn, in two ways. startProgram returns while the child runs
 * and hands the caller a pipe to its standard output; runProgram waits for the end and returns the
 * exit status with both outputs. The environment given to startProgram is used as it stands, while
 * runProgram first merges its entries into the inherited ones through childEnvironment.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/test_platform.h"

extern char** environ;

namespace vantrel::testing {

namespace {

std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// A child's argument and environment vectors, pointing into the strings held here.
struct ChildArguments {
  std::vector<std::string> arguments;
  std::vector<std::string> environment;
  std::vector<char*> argv;
  std::vector<char*> envp;
  // The pointers are taken only after the strings have been moved into the members, and hold only
  // while those vectors are left alone: adding a string could move the others. Both pointer lists
  // end in a null, as posix_spawn requires.
  ChildArguments(std::vector<std::string> givenArguments, std::vector<std::string> entries)
      : arguments(std::move(givenArguments)), environment(std::move(entries)) {
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
  }
};

}  // namespace

std::vector<std::string> childEnvironment(const std::vector<std::string>& environment,
                                          const std::function<bool(std::string_view)>& inherit) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    if (inherit && !inherit(text)) continue;
    // The name keeps its "=", so a given "PATH=/bin" replaces the inherited "PATH=..." but not
    // "PATHS=...". Dropping the inherited entry avoids two entries for one name.
    const std::string name = text.substr(0, text.find('=') + 1);
    bool overridden = false;
    for (const std::string& given : environment) overridden |= given.rfind(name, 0) == 0;
    if (!overridden) entries.push_back(text);
  }
  entries.insert(entries.end(), environment.begin(), environment.end());
  return entries;
}

StartedProgram startProgram(const std::vector<std::string>& arguments,
                            const std::vector<std::string>& environment,
                            const std::filesystem::path& errorsFile) {
  ChildArguments child(arguments, environment);
  int output[2];
  // Close-on-exec keeps both pipe ends out of the child. Its standard output still works, because
  // the copy that dup2 makes on descriptor 1 does not inherit the flag.
  if (::pipe2(output, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, errorsFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  StartedProgram started;
  const int spawned = ::posix_spawn(&started.pid, child.argv[0], &actions, nullptr,
                                    child.argv.data(), child.envp.data());
  // The parent's write end is closed next; while it stayed open, a reader would never see the end
  // of the output.
  posix_spawn_file_actions_destroy(&actions);
  ::close(output[1]);
  if (spawned != 0) {
    ::close(output[0]);
    // A fresh result rather than started, whose pid is unspecified after a failed spawn.
    return {};
  }
  started.output = output[0];
  return started;
}

ProgramRun runProgram(const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment) {
  TempDir folder;
  const std::filesystem::path out = folder.path() / "out";
  const std::filesystem::path err = folder.path() / "err";
  ChildArguments child(arguments, childEnvironment(environment));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Files rather than pipes take the output, so a child that writes a lot cannot block on a full
  // pipe while the parent sits in waitpid.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  ProgramRun run;
  if (::posix_spawn(&pid, child.argv[0], &actions, nullptr, child.argv.data(), child.envp.data()) ==
      0) {
    int status = 0;
    // A child ended by a signal has no exit status, so run.status then keeps its initial value.
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = readText(out);
  run.err = readText(err);
  return run;
}

}  // namespace vantrel::testing
