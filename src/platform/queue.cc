/*
 * Tracks per thread which queue is current: the one running a task, else the thread's default.
 * Both guards save the old pointer and put it back, so scopes can nest.
 */
#include "platform/queue.h"

namespace vantrel {

namespace {
thread_local Queue* currentQueue = nullptr;
thread_local Queue* defaultQueue = nullptr;
}  // namespace

Queue* Queue::current() {
  return currentQueue ? currentQueue : defaultQueue;
}

Queue::ThreadDefault::ThreadDefault(Queue& queue) : previous_(defaultQueue) {
  defaultQueue = &queue;
}

Queue::ThreadDefault::~ThreadDefault() {
  defaultQueue = previous_;
}

Queue::RunningScope::RunningScope(Queue& queue) : previous_(currentQueue) {
  currentQueue = &queue;
}

Queue::RunningScope::~RunningScope() {
  currentQueue = previous_;
}

}  // namespace vantrel
