#include "contentblock/huge_page_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace vantrel {
namespace {

constexpr std::size_t kHuge = HugePageBuffer::kHugePage;

// Each buffer begins on a huge page and holds what it says it holds: every byte of its capacity
// can be written (AddressSanitizer would see one beyond the allocation).
TEST(HugePageBufferTest, BeginsOnAHugePageAndHoldsItsCapacity) {
  using Ending = HugePageBuffer::Ending;
  struct Case {
    std::size_t size;
    Ending ending;
    std::size_t capacity;
  };
  const Case cases[] = {
      {1, Ending::WholeHugePage, kHuge},
      {kHuge - 1, Ending::WholeHugePage, kHuge},
      {kHuge, Ending::WholeHugePage, kHuge},
      {kHuge + 1, Ending::WholeHugePage, 2 * kHuge},
      {3 * kHuge + 4096, Ending::WholeHugePage, 4 * kHuge},
      {1, Ending::SmallPages, 1},
      {kHuge + 1, Ending::SmallPages, kHuge + 1},
      {3 * kHuge + 4096, Ending::SmallPages, 3 * kHuge + 4096},
  };
  for (const Case& c : cases) {
    const HugePageBuffer buffer(c.size, c.ending);
    ASSERT_NE(buffer.data(), nullptr) << c.size;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data()) % kHuge, 0u) << c.size;
    EXPECT_EQ(buffer.capacity(), c.capacity) << c.size;
    std::memset(buffer.data(), 0x5A, buffer.capacity());
    EXPECT_EQ(buffer.data()[buffer.capacity() - 1], 0x5A) << c.size;
  }
}

TEST(HugePageBufferTest, NothingToHoldOrTooMuchGivesAnEmptyBuffer) {
  for (const std::size_t size : {std::size_t{0}, SIZE_MAX, SIZE_MAX - kHuge / 2}) {
    const HugePageBuffer buffer(size, HugePageBuffer::Ending::WholeHugePage);
    EXPECT_EQ(buffer.data(), nullptr) << size;
    EXPECT_EQ(buffer.capacity(), 0u) << size;
  }
}

}  // namespace
}  // namespace vantrel
