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

// Moves a child just started (by vfork and exec) off the processor the calling thread runs on,
// so that each starts on a processor of its own, then lets it run anywhere it could before.
// (The parent resumes on the processor where its child exec'd; until the scheduler moves one of
// them, milliseconds later, each waits for the other's start while other processors idle.) Does
// nothing where the child has no other processor to go to or is gone.
void moveOffThisProcessor(pid_t child);

}  // namespace vantrel
