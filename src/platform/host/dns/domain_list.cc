#include "platform/host/dns/domain_list.h"

#include <functional>

namespace vantrel {

namespace {

constexpr std::size_t kMaxNameLength = 253;
constexpr std::size_t kMaxLabelLength = 63;

std::uint64_t hashOf(std::string_view name) {
  return std::hash<std::string_view>{}(name);
}

std::uint64_t slotOf(std::uint64_t hash, std::size_t offset) {
  return (hash & 0xffffffff00000000ull) | static_cast<std::uint64_t>(offset + 1);
}

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

std::string normalisedHostName(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  if (!text.empty() && text.back() == '.') text.remove_suffix(1);
  if (text.empty() || text.size() > kMaxNameLength) return {};
  std::string name;
  name.reserve(text.size());
  std::size_t label = 0;
  for (char c : text) {
    if (c == '.') {
      if (label == 0) return {};
      label = 0;
    } else if (++label > kMaxLabelLength) {
      return {};
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    } else if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) {
      return {};
    }
    name.push_back(c);
  }
  return label == 0 ? std::string() : name;
}

DomainList DomainList::fromValue(const Value& list) {
  DomainList domains;
  const Array* elements = list.asArray();
  if (!elements) return domains;
  // Room for every element at once, so that loading a long list rehashes never.
  std::size_t capacity = 16;
  while (capacity * 3 < elements->size() * 4) capacity *= 2;
  domains.slots_.assign(capacity, 0);
  for (const Value& element : *elements) {
    const std::string* text = element.asString();
    if (!text) continue;
    const std::string name = normalisedHostName(*text);
    if (!name.empty()) domains.add(name);
  }
  domains.names_.shrink_to_fit();
  return domains;
}

bool DomainList::add(std::string_view name) {
  const std::uint64_t hash = hashOf(name);
  if (contains(name, hash)) return false;
  if ((count_ + 1) * 4 > slots_.size() * 3) grow();
  const std::size_t offset = names_.size();
  // Offsets must fit the slot's lower 32 bits.
  if (offset + name.size() + 2 >= 0xffffffffu) return false;
  names_.push_back(static_cast<char>(name.size()));
  names_.append(name);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    if (slots_[i] == 0) {
      slots_[i] = slotOf(hash, offset);
      break;
    }
  }
  ++count_;
  return true;
}

void DomainList::grow() {
  std::vector<std::uint64_t> old = std::move(slots_);
  slots_.assign(old.empty() ? 16 : old.size() * 2, 0);
  const std::size_t mask = slots_.size() - 1;
  for (std::uint64_t slot : old) {
    if (slot == 0) continue;
    const std::size_t offset = static_cast<std::size_t>(slot & 0xffffffffu) - 1;
    const std::string_view name(names_.data() + offset + 1,
                                static_cast<unsigned char>(names_[offset]));
    const std::uint64_t hash = hashOf(name);
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      if (slots_[i] == 0) {
        slots_[i] = slot;
        break;
      }
    }
  }
}

bool DomainList::contains(std::string_view name, std::uint64_t hash) const {
  if (slots_.empty()) return false;
  const std::size_t mask = slots_.size() - 1;
  const std::uint64_t tag = hash & 0xffffffff00000000ull;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const std::uint64_t slot = slots_[i];
    if (slot == 0) return false;
    if ((slot & 0xffffffff00000000ull) != tag) continue;
    const std::size_t offset = static_cast<std::size_t>(slot & 0xffffffffu) - 1;
    if (static_cast<unsigned char>(names_[offset]) == name.size() &&
        names_.compare(offset + 1, name.size(), name) == 0)
      return true;
  }
}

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
