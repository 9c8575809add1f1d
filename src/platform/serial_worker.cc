/*
 * Starts the worker's thread once, however many posts ask for it, and stops the loop before
 * joining.
 */
#include "platform/serial_worker.h"

namespace vantrel {

void SerialWorker::start() {
  // Passing `this` makes Queue::current() name the worker rather than its inner loop.
  std::call_once(started_, [this] { thread_ = std::thread([this] { loop_.run(this); }); });
}

SerialWorker::~SerialWorker() {
  loop_.quit();
  if (thread_.joinable()) thread_.join();
}

}  // namespace vantrel
