#pragma once

#include <string>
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

}  // namespace vantrel::testing
