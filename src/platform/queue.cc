#include "platform/queue.h"

namespace vantrel {

namespace {
thread_local Queue* currentQueue = nullptr;
}

Queue* Queue::current() { return currentQueue; }

Queue::RunningScope::RunningScope(Queue& queue) : previous_(currentQueue) { currentQueue = &queue; }

Queue::RunningScope::~RunningScope() { currentQueue = previous_; }

}  // namespace vantrel
