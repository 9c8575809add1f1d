#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/value.h"

namespace vantrel {

// The advertising-domain list in a form made for asking, many times a second, whether a name is
// listed or lies below a listed name (a listed "ads.example.com" covers "x.ads.example.com").
//
// The names are kept once each, lowercased, in one block of bytes, found through an
// open-addressing table; a million names take a few tens of megabytes.
//
// Immutable once made; safe to read from several threads at once.
class DomainList {
 public:
  DomainList() = default;
  // The list "as the server sent it": the string elements of an array that are host names
  // (letters, digits, '-', '_' and dots, labels of 1 to 63 characters, at most 253 in all; one
  // trailing dot, surrounding blanks and letter case do not matter). Other elements, and
  // anything that is not an array, add nothing.
  static DomainList fromValue(const Value& list);

  // Whether `name` (lowercase, without a trailing dot) or one of the names it lies below is
  // listed.
  bool covers(std::string_view name) const;

  std::size_t size() const { return count_; }
  // The bytes the list holds on the heap.
  std::size_t memoryBytes() const;

 private:
  // Puts the name at `offset` of names_ into the table unless it is there already.
  void place(std::uint64_t hash, std::size_t offset);
  std::string_view nameAt(std::size_t offset) const;
  bool contains(std::string_view name, std::uint64_t hash) const;

  // Each name as one length byte followed by its characters.
  std::string names_;
  // 0 for a free slot; else the upper 32 bits of the name's hash and its offset in names_ + 1.
  std::vector<std::uint64_t> slots_;
  std::size_t count_ = 0;
};

// The name in the lowercase form DomainList::covers() takes, or "" when it is not a host name.
std::string normalisedHostName(std::string_view text);

}  // namespace vantrel
