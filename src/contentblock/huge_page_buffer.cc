#include "contentblock/huge_page_buffer.h"

#include <stdlib.h>
#include <sys/mman.h>

namespace vantrel {

HugePageBuffer::HugePageBuffer(std::size_t size, Ending ending) {
  if (size == 0 || size > SIZE_MAX - kHugePage) return;
  const std::size_t wholePages = size / kHugePage * kHugePage;
  const std::size_t capacity =
      ending == Ending::WholeHugePage && wholePages < size ? wholePages + kHugePage : size;
  void* bytes = nullptr;
  if (::posix_memalign(&bytes, kHugePage, capacity) != 0) return;
  bytes_.reset(static_cast<char*>(bytes));
  capacity_ = capacity;
#ifdef MADV_HUGEPAGE
  // Only advice: where the system offers no huge pages, nothing changes.
  const std::size_t advised = capacity / kHugePage * kHugePage;
  if (advised > 0) ::madvise(bytes, advised, MADV_HUGEPAGE);
#endif
}

}  // namespace vantrel
