#include "platform/serial_worker.h"

namespace vantrel {

SerialWorker::SerialWorker() : thread_([this] { loop_.run(this); }) {}

SerialWorker::~SerialWorker() {
  loop_.quit();
  thread_.join();
}

}  // namespace vantrel
