#pragma once

#include "platform/clock.h"

namespace vantrel {

// Wall-clock time.
class SystemClock : public Clock {
 public:
  Date now() const override;
};

}  // namespace vantrel
