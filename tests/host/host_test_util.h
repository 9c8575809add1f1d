#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/host/settings.h"
#include "support/test_platform.h"

namespace vantrel::testing {

void writeFile(const std::filesystem::path& path, const std::string& bytes);
// The file's bytes; "" when it cannot be read.
std::string readFile(const std::filesystem::path& path);

EnvironmentLookup environmentOf(std::map<std::string, std::string> variables);
// Settings of the source tree's resources with the data root in `dataRoot`, English, and the
// extra variables on top.
HostSettings hostSettingsFor(const std::filesystem::path& dataRoot,
                             std::map<std::string, std::string> variables = {});

struct ProgramResult {
  int exitStatus = -1;  // -1 when it could not be started or did not exit normally
  std::string output;
  std::string errors;
};
// Runs a program with exactly the environment `environment` ("NAME=value" entries) and waits for
// it; output and errors go through files in `scratch`.
ProgramResult runProgram(const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment,
                         const std::filesystem::path& scratch);

}  // namespace vantrel::testing
