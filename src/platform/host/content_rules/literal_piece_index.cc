/*
 * Turns the literal texts of many patterns into the table, entries and filters that find() scans
 * an address with. Builder::add appends texts to flat arrays and counts their pieces; build weighs
 * each pattern's sets, files the cheapest and copies what it needs into the index. The counts
 * decide which piece is rarest, so every add has to come before build. Filing and scanning make
 * their keys with the same pieceKey, so equal pieces get equal keys.
 */
#include "platform/host/content_rules/literal_piece_index.h"

#include <algorithm>
#include <limits>

namespace vantrel {

namespace {

constexpr unsigned kCountBits = 20;

std::size_t countSlot(std::uint64_t key) {
  return static_cast<std::size_t>((key * 0xff51afd7ed558ccdull) >> (64 - kCountBits));
}

// The length of the pieces a text is filed under: the longest of 8, 4, 3 and 2
// that fits.
std::size_t pieceLengthOf(std::size_t textLength) {
  // A text of 0 or 1 characters gives 0 or 1, which add and build both test for.
  return textLength >= 8 ? 8 : std::min<std::size_t>(textLength, 4);
}

// How many more addresses hold a piece of `length` characters than one of 8: a
// short piece that few patterns' texts hold is still in many addresses, and so
// is the set filed under it.
std::uint64_t shortnessWeight(std::size_t length) {
  // A 3-character piece counted once costs (1 + 1) * 32 = 64 in build, as much as an 8-character
  // piece counted 63 times.
  switch (length) {
    case 2:
      return 128;
    case 3:
      return 32;
    case 4:
      return 8;
    default:
      return 1;
  }
}

}  // namespace

std::uint64_t LiteralPieceIndex::pieceKey(std::string_view piece) {
  std::uint64_t window = 0;
  std::memcpy(&window, piece.data(), piece.size());
  return pieceKey(window, static_cast<unsigned>(piece.size()));
}

void LiteralPieceIndex::Builder::add(std::uint32_t pattern,
                                     const std::vector<std::vector<std::string>>& sets) {
  if (counts_.empty()) counts_.assign(std::size_t{1} << kCountBits, 0);
  patterns_.push_back(pattern);
  for (const std::vector<std::string>& set : sets) {
    for (const std::string& text : set) {
      text_ += text;
      textEnds_.push_back(static_cast<std::uint32_t>(text_.size()));
      const std::size_t length = pieceLengthOf(text.size());
      if (length < 2) continue;
      for (std::size_t at = 0; at + length <= text.size(); ++at) {
        std::uint16_t& count = counts_[countSlot(pieceKey({text.data() + at, length}))];
        // Stops at the maximum: wrapping to 0 would make the commonest piece look the rarest.
        if (count < std::numeric_limits<std::uint16_t>::max()) ++count;
      }
    }
    setEnds_.push_back(static_cast<std::uint32_t>(textEnds_.size()));
  }
  patternEnds_.push_back(static_cast<std::uint32_t>(setEnds_.size()));
}

LiteralPieceIndex LiteralPieceIndex::Builder::build(std::vector<std::uint32_t>& unindexed) {
  // A chosen piece's key and its text, by its place in the builder's text_.
  struct Filed {
    std::uint64_t key;
    std::uint32_t pattern, text;
    std::uint16_t length, pieceAt;
  };
  std::vector<Filed> chosen, best, filed;
  filed.reserve(patterns_.size() * 2);
  // These two run on across all patterns and are never reset, as the end arrays are cumulative.
  std::uint32_t set = 0, textIndex = 0;
  for (std::size_t p = 0; p < patterns_.size(); ++p) {
    std::uint64_t bestCost = std::numeric_limits<std::uint64_t>::max();
    best.clear();
    for (; set < patternEnds_[p]; ++set) {
      chosen.clear();
      std::uint64_t cost = 0;
      bool indexable = true;
      for (; textIndex < setEnds_[set]; ++textIndex) {
        const std::uint32_t start = textIndex ? textEnds_[textIndex - 1] : 0;
        const std::string_view text(text_.data() + start, textEnds_[textIndex] - start);
        const std::size_t length = pieceLengthOf(text.size());
        // `pieceAt` has 15 bits, hence the upper limit. One unfit text rules out its whole set,
        // since an address holding only that text would not reach the pattern.
        if (length < 2 || text.size() > 0x7FFF) {
          indexable = false;
          // Not a break: `textIndex` must reach the set's end, or the next set would begin with
          // this one's texts.
          continue;
        }
        std::uint64_t rarestKey = 0;
        std::size_t rarestAt = 0;
        std::uint32_t rarest = std::numeric_limits<std::uint32_t>::max();
        for (std::size_t at = 0; at + length <= text.size(); ++at) {
          const std::uint64_t key = pieceKey(text.substr(at, length));
          const std::uint32_t count = counts_[countSlot(key)];
          // A saturated count is still below the starting value, so the first piece is always
          // taken; on a tie the earliest stays.
          if (count < rarest) {
            rarest = count;
            rarestKey = key;
            rarestAt = at;
          }
        }
        cost += (std::uint64_t{rarest} + 1) * shortnessWeight(length);
        chosen.push_back({rarestKey, patterns_[p], start, static_cast<std::uint16_t>(text.size()),
                          static_cast<std::uint16_t>(rarestAt)});
      }
      if (indexable && cost < bestCost) {
        bestCost = cost;
        best.swap(chosen);
      }
    }
    if (best.empty()) {
      unindexed.push_back(patterns_[p]);
      continue;
    }
    filed.insert(filed.end(), best.begin(), best.end());
  }
  // Brings the entries of one key together, which the `last` mark relies on, and keeps patterns in
  // the order added within a key.
  std::stable_sort(filed.begin(), filed.end(),
                   [](const Filed& a, const Filed& b) { return a.key < b.key; });

  LiteralPieceIndex index;
  std::size_t keys = 0, shortKeys = 0;
  for (std::size_t i = 0; i < filed.size(); ++i)
    if (i == 0 || filed[i].key != filed[i - 1].key) {
      ++keys;
      shortKeys += lengthOf(filed[i].key) < 8;
    }
  // For 200 short keys, 200 * 64 = 12800 exceeds 2^13, so 14 bits are used: 256 words and a shift
  // of 50.
  unsigned shortBits = 13;
  while (shortBits < 20 && (std::size_t{1} << shortBits) < shortKeys * 64) ++shortBits;
  index.shortShift_ = 64 - shortBits;
  index.shortFilter_.assign((std::size_t{1} << shortBits) / 64, 0);
  index.shortStarts_.assign((std::size_t{1} << 16) / 64, 0);
  index.table_ = KeyTable(keys);
  index.entries_.reserve(filed.size());
  index.filter_.assign(std::size_t{1} << kFilterWordBits, 0);
  for (std::size_t i = 0; i < filed.size(); ++i) {
    const Filed& piece = filed[i];
    if (i == 0 || piece.key != filed[i - 1].key) {
      // The position of the entry pushed at the end of this pass, the first of its key.
      index.table_[piece.key] = static_cast<std::uint32_t>(index.entries_.size());
      index.lengths_ |= 1u << lengthOf(piece.key);
      if (lengthOf(piece.key) < 8) {
        const std::size_t bit = index.shortBit(piece.key);
        index.shortFilter_[bit >> 6] |= std::uint64_t{1} << (bit & 63);
        // The key's low 16 bits are the piece's first two characters, as startsShortPiece reads
        // them from the window.
        const auto pair = static_cast<std::uint16_t>(piece.key);
        index.shortStarts_[pair >> 6] |= std::uint64_t{1} << (pair & 63);
      } else {
        const std::uint64_t hash = filterHash(piece.key);
        index.filter_[filterWord(hash)] |= filterBits(hash);
      }
    }
    Entry entry{};
    entry.pattern = piece.pattern;
    entry.length = piece.length;
    entry.pieceAt = piece.pieceAt & 0x7FFF;
    entry.last = i + 1 == filed.size() || filed[i + 1].key != piece.key;
    if (piece.length <= kInlineText) {
      std::memcpy(entry.text, text_.data() + piece.text, piece.length);
    } else {
      // An offset, not a pointer, as `index.text_` may reallocate while it grows.
      entry.place = static_cast<std::uint32_t>(index.text_.size());
      index.text_.append(text_, piece.text, piece.length);
    }
    index.entries_.push_back(entry);
  }
  return index;
}

}  // namespace vantrel
