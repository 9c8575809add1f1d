#pragma once

#include <optional>
#include <stop_token>

namespace vantrel {

// A descriptor that becomes readable once `stop` is requested (at once when it already is), to
// poll() beside the descriptors a wait is for, so that the wait ends when its owner goes away.
class StopEvent {
 public:
  explicit StopEvent(std::stop_token stop);
  ~StopEvent();
  StopEvent(const StopEvent&) = delete;
  StopEvent& operator=(const StopEvent&) = delete;

  // -1 when no stop can be requested through the token (or no descriptor could be made): a
  // descriptor poll() skips.
  int descriptor() const { return descriptor_; }

 private:
  struct Signal {
    int descriptor;
    void operator()() const;
  };
  int descriptor_ = -1;
  std::optional<std::stop_callback<Signal>> signal_;
};

}  // namespace vantrel
