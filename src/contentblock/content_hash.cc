/*
 * Hashes a byte stream in 32-byte stripes spread over four 64-bit lanes. update() first completes
 * the stripe left over from earlier calls, then takes whole stripes straight from the input and
 * keeps the remainder. finish() folds lanes, total length and remainder into one value without
 * changing the object, so more bytes may follow.
 */
#include "contentblock/content_hash.h"

#include <algorithm>
#include <cstring>

namespace vantrel {

namespace {

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87u;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Fu;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9u;

std::uint64_t rotateLeft(std::uint64_t x, int bits) {
  return (x << bits) | (x >> (64 - bits));
}

std::uint64_t word(const unsigned char* p) {
  std::uint64_t w;
  // Copying allows any alignment. The word has the machine's byte order, so the hash of the same
  // bytes depends on it.
  std::memcpy(&w, p, sizeof w);
  return w;
}

std::uint64_t mix(std::uint64_t lane, std::uint64_t w) {
  return rotateLeft(lane + w * kPrime2, 31) * kPrime1;
}

}  // namespace

void ContentHash::consume(const unsigned char* stripe) {
  for (int i = 0; i < 4; ++i) lanes_[i] = mix(lanes_[i], word(stripe + 8 * i));
}

void ContentHash::update(std::string_view bytes) {
  auto p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  total_ += n;
  if (pendingSize_ > 0) {
    const std::size_t taken = std::min(n, kStripe - pendingSize_);
    std::memcpy(pending_ + pendingSize_, p, taken);
    pendingSize_ += taken;
    p += taken;
    n -= taken;
    // With 20 bytes pending, 5 new ones just wait as 25; of 20 new ones, 12 complete the stripe
    // and 8 go on below.
    if (pendingSize_ < kStripe) return;
    consume(pending_);
    pendingSize_ = 0;
  }
  // The four lanes are independent, so their multiplications overlap.
  std::uint64_t a = lanes_[0], b = lanes_[1], c = lanes_[2], d = lanes_[3];
  for (; n >= kStripe; p += kStripe, n -= kStripe) {
    a = mix(a, word(p));
    b = mix(b, word(p + 8));
    c = mix(c, word(p + 16));
    d = mix(d, word(p + 24));
  }
  lanes_[0] = a, lanes_[1] = b, lanes_[2] = c, lanes_[3] = d;
  // Fewer than 32 bytes are left and pending_ holds nothing still needed, so they fit at its
  // start.
  std::memcpy(pending_, p, n);
  pendingSize_ = n;
}

std::uint64_t ContentHash::finish() const {
  std::uint64_t hash = rotateLeft(lanes_[0], 1) + rotateLeft(lanes_[1], 7) +
                       rotateLeft(lanes_[2], 12) + rotateLeft(lanes_[3], 18);
  for (std::uint64_t lane : lanes_) hash = (hash ^ mix(0, lane)) * kPrime1 + kPrime3;
  hash += total_;
  for (std::size_t i = 0; i < pendingSize_; ++i)
    hash = rotateLeft(hash ^ (pending_[i] * kPrime3), 11) * kPrime1;
  hash ^= hash >> 33;
  hash *= kPrime2;
  hash ^= hash >> 29;
  hash *= kPrime3;
  return hash ^ (hash >> 32);
}

}  // namespace vantrel
