#include "platform/host/stop_event.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace vantrel {

void StopEvent::Signal::operator()() const {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(descriptor, &one, sizeof one);
}

StopEvent::StopEvent(std::stop_token stop) {
  if (!stop.stop_possible()) return;
  descriptor_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (descriptor_ >= 0) signal_.emplace(stop, Signal{descriptor_});
}

StopEvent::~StopEvent() {
  // The callback is gone (or has run to its end) before the descriptor closes.
  signal_.reset();
  if (descriptor_ >= 0) ::close(descriptor_);
}

}  // namespace vantrel
