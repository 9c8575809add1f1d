#pragma once

#include "platform/value.h"

namespace vantrel {

// The one source of time. Safe for concurrent access.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Date now() const = 0;
};

}  // namespace vantrel
