#pragma once

#include <sys/types.h>

#include <thread>

namespace vantrel {

// A thread or process just started begins on the processor of the thread that started it, which
// goes on running there: until the scheduler moves one of them (milliseconds later, while other
// processors idle), each waits for the other. These move the new one off the calling thread's
// processor at once, then let it run anywhere it could before. They do nothing where it has no
// other processor to go to, or is gone.

// A child process (started by vfork and exec: the parent resumes where its child exec'd).
void moveOffThisProcessor(pid_t child);

// A thread of this process (not yet joined or detached).
void moveOffThisProcessor(std::thread& thread);
void moveOffThisProcessor(std::jthread& thread);

}  // namespace vantrel
