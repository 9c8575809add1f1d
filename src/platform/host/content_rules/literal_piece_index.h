#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/host/content_rules/key_table.h"

namespace vantrel {

// Finds the patterns that may match an address by the literal texts every
// matching address holds (literalAlternatives' sets). A pattern is filed under
// one text of each alternative of its least common set, each text under its
// rarest piece (2, 3, 4 or 8 characters, the longest of these that fits the
// text); an address reaches the pattern when it holds one of those texts, the
// piece found first and the whole text checked where the piece puts it. How
// common a piece is comes from counting the pieces of all the patterns' texts,
// and from its length: addresses hold short pieces more often.
// Immutable once built; find() may run on many threads at once.
class LiteralPieceIndex {
 public:
  // Bytes that find() may read after the end of the address (their content does
  // not matter).
  static constexpr std::size_t kPadding = 8;

  class Builder {
   public:
    // Pattern `pattern`'s sets of texts, in lower case.
    void add(std::uint32_t pattern, const std::vector<std::vector<std::string>>& sets);
    // The index of what was added; `unindexed` receives the patterns no piece
    // finds (no set whose texts all have two characters or more).
    LiteralPieceIndex build(std::vector<std::uint32_t>& unindexed);

   private:
    std::vector<std::uint32_t> patterns_;
    // Each pattern's sets (ends in `setEnds_`), each set's texts (ends in
    // `textEnds_`), the texts one after the other in `text_`.
    std::vector<std::uint32_t> patternEnds_, setEnds_, textEnds_;
    std::string text_;
    // How many texts hold each piece, by a hash of the piece (collisions only
    // make a piece look more common).
    std::vector<std::uint16_t> counts_;
  };

  // Calls found(pattern) for the patterns with a text in `lowered`, a pattern
  // once for each place of each of its texts. `lowered` must be followed by
  // kPadding readable bytes.
  template <typename Found>
  void find(std::string_view lowered, Found found) const {
    if (lowered.size() < 2 || lengths_ == 0) return;
    const unsigned kinds = ((lengths_ >> 8) & 1) << 3 | ((lengths_ >> 4) & 1) << 2 |
                           ((lengths_ >> 3) & 1) << 1 | ((lengths_ >> 2) & 1);
    findKinds(std::make_integer_sequence<unsigned, 16>{}, kinds, lowered, found);
  }

 private:
  // The scan made for the lengths that pieces have (bits 3 to 0 of `Kinds`: 8, 4, 3 and 2),
  // which the loop then need not test.
  template <unsigned... AllKinds, typename Found>
  void findKinds(std::integer_sequence<unsigned, AllKinds...>, unsigned kinds,
                 std::string_view lowered, Found& found) const {
    ((kinds == AllKinds ? scan<AllKinds>(lowered, found) : void()), ...);
  }
  template <unsigned Kinds, typename Found>
  void scan(std::string_view lowered, Found& found) const {
    const std::size_t n = lowered.size();
    const char* text = lowered.data();
    std::size_t at = 0;
    // Where a piece of every length fits, then the last seven places.
    for (; at + 8 <= n; ++at) {
      std::uint64_t window;
      std::memcpy(&window, text + at, sizeof window);
      if constexpr ((Kinds & 8) != 0) probe(pieceKey(window, 8), lowered, at, found);
      if constexpr ((Kinds & 7) != 0) {
        if (!startsShortPiece(window)) continue;
      }
      if constexpr ((Kinds & 4) != 0) probeShort(pieceKey(window, 4), lowered, at, found);
      if constexpr ((Kinds & 2) != 0) probeShort(pieceKey(window, 3), lowered, at, found);
      if constexpr ((Kinds & 1) != 0) probeShort(pieceKey(window, 2), lowered, at, found);
    }
    for (; at + 2 <= n; ++at) {
      std::uint64_t window;
      std::memcpy(&window, text + at, sizeof window);
      if (!startsShortPiece(window)) continue;
      if constexpr ((Kinds & 4) != 0)
        if (at + 4 <= n) probeShort(pieceKey(window, 4), lowered, at, found);
      if constexpr ((Kinds & 2) != 0)
        if (at + 3 <= n) probeShort(pieceKey(window, 3), lowered, at, found);
      if constexpr ((Kinds & 1) != 0) probeShort(pieceKey(window, 2), lowered, at, found);
    }
  }

  // The filter: 2^kFilterWordBits words of 64 bits, three bits of one word per
  // key.
  static constexpr unsigned kFilterWordBits = 14;

  // One text filed under a piece: its pattern, the text (here when it is short,
  // else its place in `text_`), where the piece starts in it, and whether it is
  // the last entry of its piece.
  static constexpr std::size_t kInlineText = 24;
  struct Entry {
    std::uint32_t pattern;
    std::uint16_t length;
    std::uint16_t pieceAt : 15;
    std::uint16_t last : 1;
    union {
      char text[kInlineText];
      std::uint32_t place;
    };
    const char* textIn(const std::string& longTexts) const {
      return length <= kInlineText ? text : longTexts.data() + place;
    }
  };

  // The first `length` bytes of `window` (little-endian) with the length: a
  // piece of 8 keeps its bytes but for the top bit of the last, which tells it
  // from the shorter ones (whose length is in the top byte).
  static std::uint64_t pieceKey(std::uint64_t window, unsigned length) {
    if (length == 8) return window | (std::uint64_t{1} << 63);
    return (window & ((std::uint64_t{1} << (8 * length)) - 1)) | (std::uint64_t{length} << 56);
  }
  static std::uint64_t pieceKey(std::string_view piece);
  static unsigned lengthOf(std::uint64_t key) {
    return key >> 63 ? 8 : static_cast<unsigned>(key >> 56);
  }
  static std::size_t filterWord(std::uint64_t hash) {
    return static_cast<std::size_t>(hash >> (64 - kFilterWordBits));
  }
  // Three bits from the middle of the hash, below the word's (the low bits of a product mix
  // too little).
  static std::uint64_t filterBits(std::uint64_t hash) {
    return (std::uint64_t{1} << ((hash >> 32) & 63)) | (std::uint64_t{1} << ((hash >> 38) & 63)) |
           (std::uint64_t{1} << ((hash >> 44) & 63));
  }
  static std::uint64_t filterHash(std::uint64_t key) { return key * 0x9E3779B97F4A7C15ull; }

  // Whether a piece shorter than 8 starts with the first two characters of `window`.
  bool startsShortPiece(std::uint64_t window) const {
    const auto pair = static_cast<std::uint16_t>(window);
    return (shortStarts_[pair >> 6] >> (pair & 63)) & 1;
  }
  // The bit of a piece shorter than 8 in `shortFilter_`.
  std::size_t shortBit(std::uint64_t key) const {
    return static_cast<std::size_t>(filterHash(key) >> shortShift_);
  }

  template <typename Found>
  [[gnu::always_inline]] void probe(std::uint64_t key, std::string_view lowered, std::size_t at,
                                    Found& found) const {
    const std::uint64_t hash = filterHash(key);
    const std::uint64_t bits = filterBits(hash);
    if ((filter_[filterWord(hash)] & bits) != bits) return;
    look(key, lowered, at, found);
  }
  template <typename Found>
  [[gnu::always_inline]] void probeShort(std::uint64_t key, std::string_view lowered,
                                         std::size_t at, Found& found) const {
    const std::size_t bit = shortBit(key);
    if (!((shortFilter_[bit >> 6] >> (bit & 63)) & 1)) return;
    look(key, lowered, at, found);
  }
  template <typename Found>
  void look(std::uint64_t key, std::string_view lowered, std::size_t at, Found& found) const {
    const std::uint32_t* first = table_.find(key);
    if (!first) return;
    for (const Entry* entry = &entries_[*first];; ++entry) {
      if (entry->pieceAt <= at && at - entry->pieceAt + entry->length <= lowered.size() &&
          std::memcmp(lowered.data() + at - entry->pieceAt, entry->textIn(text_), entry->length) ==
              0)
        found(entry->pattern);
      if (entry->last) return;
    }
  }

  // Bit L set when some piece has L characters.
  unsigned lengths_ = 0;
  // A piece's key to its first entry in `entries_`; the piece's entries follow
  // it up to the one marked last.
  KeyTable table_;
  std::vector<Entry> entries_;
  // The texts too long for their entries.
  std::string text_;
  // A set of the hashes of the keys of 8 characters (a Bloom filter of one word
  // per key): most pieces of an address are filed under nothing.
  std::vector<std::uint64_t> filter_;
  // The same of the shorter keys, which are few: one bit per key, 64 bits per
  // key (up to 2^20 in all), so that for most lists it stays in the
  // first-level cache. A key's bit is the top 64 - shortShift_ bits of its hash.
  std::vector<std::uint64_t> shortFilter_;
  // The first two characters of those keys, one bit for each pair: most places of an address
  // start none, and a look at this set of 8 KB does for all three lengths.
  std::vector<std::uint64_t> shortStarts_;
  unsigned shortShift_ = 64;
};

}  // namespace vantrel
