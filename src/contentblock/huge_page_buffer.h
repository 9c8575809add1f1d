#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

#include "platform/huge_pages.h"

namespace vantrel {

// A buffer of at least `size` bytes that begins on a huge page (2 MiB), with huge pages asked for
// behind it: a buffer that a merge fills then takes one fault per huge page instead of one per
// 4 KiB page, which in a short-lived process is a good part of its time (a plain allocation seldom
// holds a whole huge page). A page is only taken where the buffer is written; where the system
// offers no huge pages, 4 KiB pages are. Empty (data() null) after a failed allocation or for
// size 0.
class HugePageBuffer {
 public:
  static constexpr std::size_t kHugePage = kHugePageBytes;

  enum class Ending {
    // The buffer fills its last huge page too: up to a huge page more memory once that page is
    // written, for a buffer of less than one huge page the only one.
    WholeHugePage,
    // The part beyond the last whole huge page has 4 KiB pages, taken as they are written.
    SmallPages,
  };

  HugePageBuffer() = default;
  HugePageBuffer(std::size_t size, Ending ending);

  char* data() const { return bytes_.get(); }
  // The bytes the buffer holds: `size`, rounded up to whole huge pages with WholeHugePage.
  std::size_t capacity() const { return capacity_; }

 private:
  struct Free {
    void operator()(char* bytes) const { std::free(bytes); }
  };
  std::unique_ptr<char, Free> bytes_;
  std::size_t capacity_ = 0;
};

}  // namespace vantrel
