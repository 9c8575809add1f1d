#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vantrel {

// A 64-bit hash of a byte stream, fed in pieces of any size (the result does not depend on how
// the stream was cut), at about the speed memory is read. It tells a cached copy of derived data
// from a damaged or rewritten one; it is no defence against someone who makes collisions on
// purpose.
class ContentHash {
 public:
  void update(std::string_view bytes);
  std::uint64_t finish() const;

 private:
  static constexpr std::size_t kStripe = 32;  // four lanes of eight bytes
  void consume(const unsigned char* stripe);

  std::uint64_t lanes_[4] = {0x9E3779B185EBCA87u, 0xC2B2AE3D27D4EB4Fu, 0x165667B19E3779F9u,
                             0x85EBCA77C2B2AE63u};
  unsigned char pending_[kStripe];
  std::size_t pendingSize_ = 0;
  std::uint64_t total_ = 0;
};

}  // namespace vantrel
