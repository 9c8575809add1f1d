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
    keys_.assign(size, 0);
    values_.assign(size, 0);
  }

  static std::size_t spread(std::uint64_t key) {
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdull;
    key ^= key >> 33;
    key *= 0xc4ceb9fe1a85ec53ull;
    return static_cast<std::size_t>(key ^ (key >> 33));
  }

  const std::uint32_t* find(std::uint64_t key) const {
    const std::size_t mask = keys_.size() - 1;
    for (std::size_t slot = spread(key) & mask;; slot = (slot + 1) & mask) {
      if (keys_[slot] == key) return &values_[slot];
      if (keys_[slot] == 0) return nullptr;
    }
  }

  // The value of `key`, 0 when it is new.
  std::uint32_t& operator[](std::uint64_t key) {
    if ((used_ + 1) * 2 > keys_.size()) {
      KeyTable larger(keys_.size());
      for (std::size_t slot = 0; slot < keys_.size(); ++slot)
        if (keys_[slot]) larger[keys_[slot]] = values_[slot];
      *this = std::move(larger);
    }
    const std::size_t mask = keys_.size() - 1;
    std::size_t slot = spread(key) & mask;
    while (keys_[slot] != key && keys_[slot] != 0) slot = (slot + 1) & mask;
    if (keys_[slot] == 0) {
      keys_[slot] = key;
      ++used_;
    }
    return values_[slot];
  }

 private:
  std::vector<std::uint64_t> keys_;
  std::vector<std::uint32_t> values_;
  std::size_t used_ = 0;
};

}  // namespace vantrel
