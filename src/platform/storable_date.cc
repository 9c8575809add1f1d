#include "platform/storable_date.h"

#include <cmath>

namespace vantrel {

Date dateFromReferenceSeconds(double seconds) {
  return Date{seconds + kReferenceDateSince1970};
}

std::optional<double> referenceSecondsOf(const Date& date) {
  const double since1970 = date.secondsSince1970;
  if (!std::isfinite(since1970)) return std::nullopt;
  // The difference rounds when the date is far from 2001; one of its neighbours may then be the
  // number that converts back exactly.
  double seconds = since1970 - kReferenceDateSince1970;
  if (dateFromReferenceSeconds(seconds).secondsSince1970 == since1970) return seconds;
  for (double towards : {HUGE_VAL, -HUGE_VAL}) {
    double candidate = seconds;
    for (int step = 0; step < 4; ++step) {
      candidate = std::nextafter(candidate, towards);
      if (dateFromReferenceSeconds(candidate).secondsSince1970 == since1970) return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace vantrel
