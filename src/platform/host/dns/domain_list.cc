/*
 * Builds a compact set of host names and answers whether a name or one of its parents is in it.
 * fromValue() first packs the accepted names into one byte block, then enters them into a hash
 * table whose slots point back by offset. covers() probes that table for the name and then for its
 * parents. Building and asking must use the same hash function and lowercase form, or listed names
 * are missed.
 */
#include "platform/host/dns/domain_list.h"

#include <algorithm>
#include <functional>

namespace vantrel {

namespace {

constexpr std::size_t kMaxNameLength = 253;
constexpr std::size_t kMaxLabelLength = 63;

std::uint64_t hashOf(std::string_view name) {
  return std::hash<std::string_view>{}(name);
}

// Packs a slot: the hash's upper half serves as a tag, the lower half holds offset + 1, so that
// the name at offset 0 still differs from a free slot. A hash of 0xaabbccdd11223344 at offset 0
// gives 0xaabbccdd00000001.
std::uint64_t slotOf(std::uint64_t hash, std::size_t offset) {
  return (hash & 0xffffffff00000000ull) | static_cast<std::uint64_t>(offset + 1);
}

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Appends the lowercase form of `text` to `out` when it is a host name; false (and `out` as it
// was) when it is not.
bool appendHostName(std::string_view text, std::string& out) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  if (!text.empty() && text.back() == '.') text.remove_suffix(1);
  if (text.empty() || text.size() > kMaxNameLength) return false;
  const std::size_t start = out.size();
  out.resize(start + text.size());
  char* written = out.data() + start;
  std::size_t label = 0;
  for (char c : text) {
    if (c == '.') {
      if (label == 0) break;
      label = 0;
    } else if (++label > kMaxLabelLength) {
      break;
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    } else if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) {
      label = 0;
      break;
    }
    *written++ = c;
  }
  // Leaving the loop early leaves `written` short of the end. A name ending in a dot gets past
  // that test and is caught by the label count: "a.." loses one dot above and ends as "a." with an
  // empty label. Cutting back to `start` keeps the names already in the block.
  if (label == 0 || written != out.data() + out.size()) {
    out.resize(start);
    return false;
  }
  return true;
}

}  // namespace

std::string normalisedHostName(std::string_view text) {
  std::string name;
  return appendHostName(text, name) ? name : std::string();
}

DomainList DomainList::fromValue(const Value& list) {
  DomainList domains;
  const ValueArray* elements = list.asArray();
  if (!elements) return domains;
  // First every name into the block, each after its length byte; the block's size is known
  // beforehand from the strings' lengths, without reading them.
  std::size_t bytes = 0;
  for (const Value& element : *elements)
    if (const std::optional<std::string_view> text = element.asString())
      bytes += std::min(text->size(), kMaxNameLength) + 1;
  domains.names_.reserve(std::min<std::size_t>(bytes, 0xffffffffu));
  std::size_t names = 0;
  for (const Value& element : *elements) {
    const std::optional<std::string_view> text = element.asString();
    const std::size_t offset = domains.names_.size();
    // The offset plus 1 has to fit the lower 32 bits of a slot, so names starting too far on are
    // left out.
    if (!text || offset + kMaxNameLength + 2 >= 0xffffffffu) continue;
    domains.names_.push_back('\0');
    if (!appendHostName(*text, domains.names_)) {
      domains.names_.pop_back();
      continue;
    }
    domains.names_[offset] = static_cast<char>(domains.names_.size() - offset - 1);
    ++names;
  }
  // Then into the table, in the block's order, fetching the slot of a name a few ahead while
  // placing this one: placing waits on memory, not on computing.
  std::size_t capacity = 16;
  while (capacity < names * 2) capacity *= 2;
  // At most half the slots get filled, so a probe always meets a free one and ends; a power of two
  // lets `mask` stand in for a modulo.
  domains.slots_.assign(capacity, 0);
  const std::size_t mask = capacity - 1;
  constexpr std::size_t kAhead = 16;
  std::uint64_t hashes[kAhead];
  std::size_t offsets[kAhead];
  std::size_t next = 0;
  std::size_t hashed = 0;
  for (std::size_t placed = 0;; ++placed) {
    // The two arrays form a ring of 16. Hashing stops at placed + 16, so an entry is overwritten
    // only after it has been placed: entry 16 takes the position of entry 0 once that one is in
    // the table.
    while (hashed < placed + kAhead && next < domains.names_.size()) {
      const std::uint64_t hash = hashOf(domains.nameAt(next));
      __builtin_prefetch(&domains.slots_[hash & mask]);
      hashes[hashed % kAhead] = hash;
      offsets[hashed % kAhead] = next;
      next += 1 + static_cast<unsigned char>(domains.names_[next]);
      ++hashed;
    }
    if (placed == hashed) break;
    domains.place(hashes[placed % kAhead], offsets[placed % kAhead]);
  }
  return domains;
}

void DomainList::place(std::uint64_t hash, std::size_t offset) {
  const std::size_t mask = slots_.size() - 1;
  const std::uint64_t tag = hash & 0xffffffff00000000ull;
  const std::string_view name = nameAt(offset);
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const std::uint64_t slot = slots_[i];
    if (slot == 0) {
      slots_[i] = slotOf(hash, offset);
      ++count_;
      return;
    }
    // A name listed twice keeps its first place (the second one's bytes stay unused).
    if ((slot & 0xffffffff00000000ull) == tag && nameAt((slot & 0xffffffffu) - 1) == name) return;
  }
}

std::string_view DomainList::nameAt(std::size_t offset) const {
  return std::string_view(names_).substr(offset + 1, static_cast<unsigned char>(names_[offset]));
}

bool DomainList::contains(std::string_view name, std::uint64_t hash) const {
  if (slots_.empty()) return false;
  const std::size_t mask = slots_.size() - 1;
  const std::uint64_t tag = hash & 0xffffffff00000000ull;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const std::uint64_t slot = slots_[i];
    if (slot == 0) return false;
    if ((slot & 0xffffffff00000000ull) == tag && nameAt((slot & 0xffffffffu) - 1) == name)
      return true;
  }
}

// Drops one leading label per round: "x.ads.example.com" is tried, then "ads.example.com",
// "example.com" and "com". Cutting only after a dot keeps a listed "ads.example.com" from covering
// "badads.example.com".
bool DomainList::covers(std::string_view name) const {
  if (count_ == 0) return false;
  while (!name.empty()) {
    if (contains(name, hashOf(name))) return true;
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos) break;
    name.remove_prefix(dot + 1);
  }
  return false;
}

std::size_t DomainList::memoryBytes() const {
  return names_.capacity() + slots_.capacity() * sizeof(std::uint64_t);
}

}  // namespace vantrel
