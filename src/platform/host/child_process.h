#pragma once

#include <sys/types.h>

#include <stop_token>
#include <string>

namespace vantrel {

// The first line a child writes to `descriptor`, without its line break: or what came before
// the child closed it, `timeoutSeconds` of real time passed (a safety net for a child that never
// reports, not a measurement) or `stop` was requested.
std::string readFirstLine(int descriptor, double timeoutSeconds, std::stop_token stop = {});

// Ends a child process: SIGTERM, up to `graceSeconds` to exit, then SIGKILL. Reaps it either way.
void stopChild(pid_t pid, double graceSeconds = 5);

}  // namespace vantrel
