/*
 * Reads the system's wall clock as fractional seconds since 1970.
 */
#include "platform/system_clock.h"

#include <chrono>

namespace vantrel {

Date SystemClock::now() const {
  using namespace std::chrono;
  return Date{duration<double>(system_clock::now().time_since_epoch()).count()};
}

}  // namespace vantrel
