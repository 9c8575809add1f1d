#pragma once

#include "commands.h"

namespace vantrel::app {

inline constexpr const char* kMergeCommandHelp =
    "merge rule files (PATH...) into the content blocker's rules file";

// `vantrel merge PATH...`: run by `vantrel-merge`, the program the launcher `vantrel` becomes for
// it, and listed (and run) by `vantrel-commands` like the others.
int runMergeCommand(const Arguments& arguments);

}  // namespace vantrel::app
