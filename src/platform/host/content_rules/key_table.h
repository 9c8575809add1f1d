#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantrel {

// 64-bit keys (never 0) to 32-bit values, open addressing with linear probing.
class KeyTable {
 public:
  explicit KeyTable(std::size_t expected = 0) {
    std::size_t size = 16;
    while (size < expected * 2) size *= 2;
    slots_.assign(size, Slot{});
  }

  static std::size_t spread(std::uint64_t key) {
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdull;
    key ^= key >> 33;
    key *= 0xc4ceb9fe1a85ec53ull;
    return static_cast<std::size_t>(key ^ (key >> 33));
  }

  const std::uint32_t* find(std::uint64_t key) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = spread(key) & mask;; slot = (slot + 1) & mask) {
      if (slots_[slot].key == key) return &slots_[slot].value;
      if (slots_[slot].key == 0) return nullptr;
    }
  }

  // The value of `key`, 0 when it is new.
  std::uint32_t& operator[](std::uint64_t key) {
    if ((used_ + 1) * 2 > slots_.size()) {
      KeyTable larger(slots_.size());
      for (const Slot& slot : slots_)
        if (slot.key) larger[slot.key] = slot.value;
      *this = std::move(larger);
    }
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = spread(key) & mask;
    while (slots_[slot].key != key && slots_[slot].key != 0) slot = (slot + 1) & mask;
    if (slots_[slot].key == 0) {
      slots_[slot].key = key;
      ++used_;
    }
    return slots_[slot].value;
  }

 private:
  // A key beside its value: a look-up reads one cache line.
  struct Slot {
    std::uint64_t key = 0;
    std::uint32_t value = 0;
  };
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

}  // namespace vantrel
