#include "contentblock/huge_page_buffer.h"

#include <stdlib.h>

#include "platform/huge_pages.h"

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
  preferHugePages(bytes, capacity);
}

}  // namespace vantrel
