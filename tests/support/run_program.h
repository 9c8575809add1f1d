#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::testing {

// A program's exit status (-1 when it could not run or did not exit) and its output.
struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};
// Runs `arguments` (the program first) with the test's environment plus `environment`
// ("NAME=value" entries, which win), standard input empty, and waits for it.
ProgramRun runProgram(const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment);

// A child's environment: this process's entries that `inherit` keeps (all when it is empty),
// then `environment` ("NAME=value" entries, which win over inherited ones of the same name).
std::vector<std::string> childEnvironment(
    const std::vector<std::string>& environment,
    const std::function<bool(std::string_view entry)>& inherit = {});

// A program left running (a server): standard input empty, standard output on a pipe whose
// reading end is `output` (the caller closes it), standard error written to `errorsFile`.
// `pid` is -1 when it could not be started, and `output` then -1 too.
struct StartedProgram {
  pid_t pid = -1;
  int output = -1;
};
StartedProgram startProgram(const std::vector<std::string>& arguments,
                            const std::vector<std::string>& environment,
                            const std::filesystem::path& errorsFile);

}  // namespace vantrel::testing
