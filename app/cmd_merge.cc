#include "merge_command.h"

namespace vantrel::app {

namespace {

const bool registered = registerCommand({"merge", kMergeCommandHelp, &runMergeCommand});

}  // namespace

}  // namespace vantrel::app
