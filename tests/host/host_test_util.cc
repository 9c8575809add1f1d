/*
 * Helpers for the host tests: files, settings built from a map in place of the process
 * environment, and running a program. hostSettingsFor adds its defaults to the map and passes it
 * through environmentOf to loadHostSettings. runProgram sends the child's output to scratch files
 * and reads them back once the child has ended.
 */
#include "host_test_util.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <stdexcept>

#include "platform/read_file.h"
#include "support/test_platform.h"

namespace vantrel::testing {

// Creates missing parent directories and replaces the content of an existing file.
void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string readFile(const std::filesystem::path& path) {
  return vantrel::readFile(path).value_or("");
}

EnvironmentLookup environmentOf(std::map<std::string, std::string> variables) {
  // The closure owns the map, so the lookup stays usable after this function returns. An absent
  // name gives nullopt, while a name set to "" gives "".
  return [variables = std::move(variables)](const std::string& name) -> std::optional<std::string> {
    auto it = variables.find(name);
    if (it == variables.end()) return std::nullopt;
    return it->second;
  };
}

HostSettings hostSettingsFor(const std::filesystem::path& dataRoot,
                             std::map<std::string, std::string> variables) {
  // emplace leaves an existing key alone, so the caller's value wins: with VANTREL_LANGUAGES
  // already "zh-Hans-CN,en", the "en" below is not inserted.
  variables.emplace("VANTREL_RESOURCES", sourceResources().string());
  variables.emplace("VANTREL_DATA_ROOT", dataRoot.string());
  variables.emplace("VANTREL_LANGUAGES", "en");
  std::string error;
  std::optional<HostSettings> settings = loadHostSettings(environmentOf(variables), error);
  if (!settings) throw std::runtime_error("test settings: " + error);
  return *settings;
}

ProgramResult runProgram(const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment,
                         const std::filesystem::path& scratch) {
  const std::string outputFile = (scratch / "program.out").string();
  const std::string errorFile = (scratch / "program.err").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptors 1 and 2 are standard output and error. O_TRUNC drops what an earlier run left in
  // the same scratch directory.
  posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  // The pointers borrow the callers' strings, and a null pointer has to end each list.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  for (const auto& e : environment) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  pid_t child = 0;
  // args[0] is taken as a path, without a search of PATH, so argv must name the program.
  int spawned = posix_spawn(&child, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  ProgramResult result;
  if (spawned != 0) return result;
  int status = 0;
  // A signal can interrupt the wait before the child ends; the loop then waits again.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal keeps exitStatus at -1, but its output is still collected.
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  result.output = readFile(outputFile);
  result.errors = readFile(errorFile);
  return result;
}

}  // namespace vantrel::testing
