#include "platform/host/processor_placement.h"

#include <pthread.h>
#include <sched.h>

namespace vantrel {

namespace {

// `allowed` without the calling thread's processor; false when nothing would be left.
bool withoutThisProcessor(const cpu_set_t& allowed, cpu_set_t& elsewhere) {
  const int here = ::sched_getcpu();
  if (here < 0 || here >= CPU_SETSIZE) return false;
  elsewhere = allowed;
  CPU_CLR(here, &elsewhere);
  return CPU_COUNT(&elsewhere) > 0;
}

void moveThreadOffThisProcessor(pthread_t handle) {
  cpu_set_t allowed;
  cpu_set_t elsewhere;
  if (::pthread_getaffinity_np(handle, sizeof allowed, &allowed) != 0 ||
      !withoutThisProcessor(allowed, elsewhere))
    return;
  if (::pthread_setaffinity_np(handle, sizeof elsewhere, &elsewhere) == 0)
    ::pthread_setaffinity_np(handle, sizeof allowed, &allowed);
}

}  // namespace

// Moved by the narrower set, the process or thread stays where it went when the set is given
// back.
void moveOffThisProcessor(pid_t child) {
  cpu_set_t allowed;
  cpu_set_t elsewhere;
  if (::sched_getaffinity(child, sizeof allowed, &allowed) != 0 ||
      !withoutThisProcessor(allowed, elsewhere))
    return;
  if (::sched_setaffinity(child, sizeof elsewhere, &elsewhere) == 0)
    ::sched_setaffinity(child, sizeof allowed, &allowed);
}

void moveOffThisProcessor(std::jthread& thread) {
  if (thread.joinable()) moveThreadOffThisProcessor(thread.native_handle());
}

void moveOffThisProcessor(std::thread& thread) {
  if (thread.joinable()) moveThreadOffThisProcessor(thread.native_handle());
}

}  // namespace vantrel
