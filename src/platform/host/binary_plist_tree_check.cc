#include "platform/host/binary_plist_tree_check.h"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/huge_pages.h"

namespace vantrel {

namespace {

using binary_plist_detail::kAsciiMarker;
using binary_plist_detail::kContainerMarker;
using binary_plist_detail::kDataMarker;
using binary_plist_detail::kKeyedMarker;
using binary_plist_detail::kMarkerKinds;
using binary_plist_detail::kUtf16Marker;

// What the check notes of each object, in a half word and a word. The half: its kind in the top
// three bits and, of text, its length as UTF-8 below them when shorter than kLongText (which
// most are, so that threads reading them leave the words, which others write, alone). The word:
// of text as long or longer, its length; of data, arrays and dictionaries, whether they
// were referred to, by a container of which part, and the depth that container gives them
// within its part. The halves are written before other threads read them; the words of what is
// referred to are written while the part that holds them reads them, so they are read and
// written as atomics (relaxed: the joins between passes order them).
enum Kind : std::uint16_t { kScalar, kText, kData, kArray, kDictionary };
constexpr unsigned kKindShift = 13;
constexpr std::uint16_t kLongText = (1 << kKindShift) - 1;
constexpr std::uint32_t kReferred = std::uint32_t{1} << 31;
constexpr unsigned kPartShift = 10;
constexpr std::uint32_t kPartMask = (std::uint32_t{1} << 21) - 1;
constexpr std::uint32_t kDepthMask = 0x3FF;
static_assert(kMaxNestingLevels + 1 <= kDepthMask);

// Files from this size on go to the check of one object after the other: below it, numbers,
// lengths and counts of references fit the notes and the limits of that check.
constexpr std::size_t kLargestFile = std::size_t{1} << 28;
// A top dictionary of this many entries or more is left to that check, which refuses it.
constexpr std::uint64_t kMostTopEntries = (std::uint64_t{1} << 22) - 1;

constexpr std::size_t kBytesPerThread = std::size_t{1} << 20;
constexpr unsigned kMostThreads = 6;
// Parts of a few per thread, which the threads take one after the other as they come to them,
// so that one slow to start or slowed down by others on its processor holds up none: the
// nesting counted across parts (see outcome()) still holds the files our writers make.
constexpr unsigned kPartsPerThread = 4;
static_assert(kMostThreads * kPartsPerThread <= kPartMask + 1);

struct Free {
  void operator()(void* memory) const { std::free(memory); }
};
template <class T>
using Notes = std::unique_ptr<T[], Free>;

// Left uninitialised: the first pass writes what the others read. On huge pages where they take
// several: the second pass looks up notes all over them, each a miss of the address cache on small
// pages.
template <class T>
Notes<T> notesFor(std::size_t count) {
  const std::size_t bytes = std::max<std::size_t>(count * sizeof(T), 8);
  void* memory = nullptr;
  if (bytes < kHugePageBytes) {
    memory = std::malloc(bytes);
  } else {
    const std::size_t rounded = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
    memory = std::aligned_alloc(kHugePageBytes, rounded);
    if (memory) preferHugePages(memory, rounded);
  }
  if (!memory) throw std::bad_alloc();
  return Notes<T>(static_cast<T*>(memory));
}

Kind kindOf(std::uint16_t kind) {
  return static_cast<Kind>(kind >> kKindShift);
}

std::uint32_t load(std::uint32_t& word) {
  return std::atomic_ref<std::uint32_t>(word).load(std::memory_order_relaxed);
}

void store(std::uint32_t& word, std::uint32_t value) {
  std::atomic_ref<std::uint32_t>(word).store(value, std::memory_order_relaxed);
}

// What one part found; a cache line of its own, as threads write theirs at the same time.
struct alignas(64) Part {
  std::uint64_t begin = 0, end = 0;
  // Damage, or what the other check refuses, found in the first pass and the second: each
  // read by all threads only after every thread finished that pass.
  bool objectsFailed = false, referencesFailed = false;
  bool unsure = false;                // left to the other check
  std::uint64_t text = 0;             // of the text referred to, counted per reference
  std::uint64_t ownedReferences = 0;  // references to data, arrays and dictionaries
  std::uint64_t deepest = 0;          // the depth of its containers within the part
  std::uint64_t referred = 0;         // its data, arrays and dictionaries referred to
  std::uint64_t containers = 0, referredContainers = 0;
};

// A top entry whose value is an array or dictionary: with the file laid out as our writers lay
// out theirs, the containers from its value's number up to the next such value are its own.
struct Stretch {
  std::uint64_t start;
  std::size_t entry;
};

class PartedCheck {
 public:
  PartedCheck(const PlistObjectTable& table, BinaryPlistLayout* layout, unsigned threads)
      : table_(table),
        layout_(layout),
        count_(table.objectCount()),
        top_(table.top()),
        threads_(threads),
        parts_(threads == 1 ? 1 : threads * kPartsPerThread) {
    const std::size_t parts = parts_.size();
    for (std::size_t p = 0; p < parts; ++p) {
      parts_[p].begin = count_ * p / parts;
      parts_[p].end = count_ * (p + 1) / parts;
    }
  }

  TreeCheckOutcome run() {
    if (table_.size() >= kLargestFile) return TreeCheckOutcome::Unsure;
    if (layout_) {
      startLayout(table_, *layout_);
      if (!noteTop()) return TreeCheckOutcome::Unsure;
    }
    kinds_ = notesFor<std::uint16_t>(static_cast<std::size_t>(count_));
    words_ = notesFor<std::uint32_t>(static_cast<std::size_t>(count_));
    containers_ = notesFor<std::uint32_t>(static_cast<std::size_t>(count_));
    checkParts();
    if (anyObjectFailed() || !topIsContainer() || anyReferencesFailed())
      return TreeCheckOutcome::NoTree;
    if (anyUnsure()) return TreeCheckOutcome::Unsure;
    return outcome();
  }

 private:
  // Checks every part on `threads_` threads, this one among them (fewer where no thread can be
  // started), and returns when all are done. The threads go through the passes together, each
  // after all finished the one before, taking the parts one after the other as they come to them.
  void checkParts() {
    std::barrier<> passDone(static_cast<std::ptrdiff_t>(threads_));
    std::vector<std::jthread> threads;
    threads.reserve(threads_);
    for (unsigned t = 1; t < threads_; ++t) {
      try {
        threads.emplace_back([this, &passDone] { checkInPasses(passDone); });
      } catch (...) {  // no thread to be had: the others take its parts
        passDone.arrive_and_drop();
      }
    }
    checkInPasses(passDone);
  }

  // Runs `pass` on the parts that no thread took yet, one after the other.
  template <class Pass>
  void takeParts(std::atomic<std::size_t>& taken, const Pass& pass) noexcept {
    for (;;) {
      const std::size_t p = taken.fetch_add(1, std::memory_order_relaxed);
      if (p >= parts_.size()) return;
      pass(parts_[p]);
    }
  }

  // The passes; where one finds a part that settles the outcome, every thread stops after it
  // alike, as all read the same notes, which no thread writes any more, after the same barrier.
  void checkInPasses(std::barrier<>& passDone) noexcept {
    takeParts(objectsTaken_, [this](Part& part) { checkObjects(part); });
    passDone.arrive_and_wait();
    if (anyObjectFailed() || !topIsContainer()) return;
    takeParts(referencesTaken_, [this](Part& part) {
      switch (table_.referenceSize()) {
        case 1:
          checkReferences<1>(part);
          break;
        case 2:
          checkReferences<2>(part);
          break;
        case 4:
          checkReferences<4>(part);
          break;
        default:
          checkReferences<0>(part);
      }
    });
    passDone.arrive_and_wait();
    if (anyReferencesFailed() || anyUnsure()) return;
    takeParts(countsTaken_, [this](Part& part) { countReferred(part); });
  }

  bool topIsContainer() const {
    const Kind top = kindOf(kinds_[top_]);
    return top == kArray || top == kDictionary;
  }

  bool anyObjectFailed() const {
    return std::any_of(parts_.begin(), parts_.end(),
                       [](const Part& part) { return part.objectsFailed; });
  }
  bool anyReferencesFailed() const {
    return std::any_of(parts_.begin(), parts_.end(),
                       [](const Part& part) { return part.referencesFailed; });
  }
  bool anyUnsure() const {
    return std::any_of(parts_.begin(), parts_.end(), [](const Part& part) { return part.unsure; });
  }

  // The top dictionary's entries for the layout, and the stretches of the containers they hold.
  // False when this check leaves the file to the other one.
  bool noteTop() {
    std::size_t at = table_.offsetOf(top_);
    if (at == 0 || (table_.data()[at] >> 4) != 0xD) return true;  // no entries to note
    std::uint64_t length = 0;
    if (!table_.count(at, length) || length >= kMostTopEntries ||
        !table_.fits(at, 2 * length, table_.referenceSize()))
      return false;
    folding_ = true;
    layout_->entries.reserve(static_cast<std::size_t>(length));
    for (std::uint64_t k = 0; k < length; ++k) {
      const std::uint64_t key = table_.referenceAt(at, k);
      const std::uint64_t value = table_.referenceAt(at, length + k);
      if (key >= count_ || value >= count_) return false;
      const std::size_t keyAt = table_.offsetOf(key);
      const std::size_t valueAt = table_.offsetOf(value);
      const std::optional<PlistObjectTable::Text> text =
          keyAt == 0 ? std::nullopt : table_.textAt(keyAt);
      if (!text || valueAt == 0) return false;
      std::string name;
      if (text->utf16) {
        if (!table_.utf16AsUtf8(text->start, text->units, name)) return false;
      } else {
        name.assign(reinterpret_cast<const char*>(table_.data() + text->start),
                    static_cast<std::size_t>(text->units));
      }
      layout_->entries.push_back(
          {std::move(name), key, value, std::min(key, value), std::max(key, value)});
      const unsigned kind = table_.data()[valueAt] >> 4;
      if (kind == 0xA || kind == 0xD) stretches_.push_back({value, static_cast<std::size_t>(k)});
    }
    std::sort(stretches_.begin(), stretches_.end(),
              [](const Stretch& a, const Stretch& b) { return a.start < b.start; });
    for (std::size_t s = 1; s < stretches_.size(); ++s)
      if (stretches_[s].start == stretches_[s - 1].start) return false;
    lowest_ = std::make_unique<std::atomic<std::uint64_t>[]>(stretches_.size());
    highest_ = std::make_unique<std::atomic<std::uint64_t>[]>(stretches_.size());
    for (std::size_t s = 0; s < stretches_.size(); ++s) {
      lowest_[s].store(std::numeric_limits<std::uint64_t>::max(), std::memory_order_relaxed);
      highest_[s].store(0, std::memory_order_relaxed);
    }
    return true;
  }

  // Each object by itself: whole, of a kind Values have, its text valid; told apart as the check
  // of one object after the other tells them, with the width of the offsets known when compiled
  // (0 for any).
  void checkObjects(Part& part) const noexcept {
    switch (table_.offsetSize()) {
      case 1:
        return checkObjects<1>(part);
      case 2:
        return checkObjects<2>(part);
      case 4:
        return checkObjects<4>(part);
      case 8:
        return checkObjects<8>(part);
      default:
        return checkObjects<0>(part);
    }
  }

  template <std::size_t kOffsetWidth>
  void checkObjects(Part& part) const noexcept {
    std::uint16_t* const kinds = kinds_.get();
    std::uint32_t* const words = words_.get();
    std::uint32_t* containers = containers_.get() + part.begin;
    const unsigned char* const data = table_.data();
    for (std::uint64_t i = part.begin; i < part.end; ++i) {
      std::size_t at = table_.offsetOf<kOffsetWidth>(i);
      if (at == 0) {
        part.objectsFailed = true;
        return;
      }
      const unsigned kind = kMarkerKinds.of[data[at]];
      std::uint64_t length = 0;
      words[i] = 0;
      bool whole = true;
      if (kind & kContainerMarker) {
        const bool dictionary = kind & kKeyedMarker;
        whole = table_.count(at, length) &&
                length <= std::numeric_limits<std::uint32_t>::max() / 2 &&
                table_.fits(at, dictionary ? 2 * length : length, table_.referenceSize());
        kinds[i] = (dictionary ? kDictionary : kArray) << kKindShift;
        *containers++ = static_cast<std::uint32_t>(i);
      } else if (kind & kAsciiMarker) {
        whole = table_.count(at, length) && table_.fits(at, length, 1) &&
                (table_.isPlainAscii(at, length) ||
                 isStorableText({reinterpret_cast<const char*>(data + at),
                                 static_cast<std::size_t>(length)})) &&
                noteText(i, length);
      } else if (kind & kUtf16Marker) {
        std::uint64_t units = 0;
        whole = table_.count(at, units) && table_.fits(at, units, 2) &&
                table_.utf16Utf8Length(at, units, length) && noteText(i, length);
      } else if (kind & kDataMarker) {
        whole = table_.count(at, length) && table_.fits(at, length, 1);
        kinds[i] = kData << kKindShift;
      } else {
        whole = table_.isScalarAt(at);
        kinds[i] = kScalar << kKindShift;
      }
      if (!whole) {
        part.objectsFailed = true;
        return;
      }
    }
    part.containers = static_cast<std::uint64_t>(containers - (containers_.get() + part.begin));
  }

  // Notes text `i` of `length` bytes as UTF-8; false when longer than the notes hold.
  bool noteText(std::uint64_t i, std::uint64_t length) const noexcept {
    if (length > std::numeric_limits<std::uint32_t>::max()) return false;
    if (length < kLongText) {
      kinds_[i] = static_cast<std::uint16_t>(kText << kKindShift | length);
    } else {
      kinds_[i] = kText << kKindShift | kLongText;
      words_[i] = static_cast<std::uint32_t>(length);
    }
    return true;
  }

  // What each container of the part refers to: objects there are; keys that are text; scalars
  // numbered after it; data and containers as values, containers numbered after it, each noted
  // as referred to from it (counted in countReferred). Of text, its length counted per reference;
  // of the nesting, the depth within the part; of a top entry's stretch, the numbers referred
  // to. Reference widths of 1, 2 or 4 bytes, or kWidth 0 for any.
  template <std::size_t kWidth>
  void checkReferences(Part& part) noexcept {
    const std::uint16_t* const kinds = kinds_.get();
    std::uint32_t* const words = words_.get();
    const std::size_t width = kWidth ? kWidth : table_.referenceSize();
    const auto partNumber = static_cast<std::uint32_t>(&part - parts_.data());
    // The stretch of the containers being checked, and the numbers they referred to so far.
    std::size_t stretch = 0;
    std::uint64_t stretchEnd = 0;
    std::uint64_t lowest = std::numeric_limits<std::uint64_t>::max(), highest = 0;
    const auto fold = [&] {
      if (lowest > highest) return;
      std::atomic<std::uint64_t>& low = lowest_[stretch];
      std::atomic<std::uint64_t>& high = highest_[stretch];
      std::uint64_t seen = low.load(std::memory_order_relaxed);
      while (lowest < seen && !low.compare_exchange_weak(seen, lowest, std::memory_order_relaxed)) {
      }
      seen = high.load(std::memory_order_relaxed);
      while (highest > seen &&
             !high.compare_exchange_weak(seen, highest, std::memory_order_relaxed)) {
      }
      lowest = std::numeric_limits<std::uint64_t>::max();
      highest = 0;
    };
    std::uint64_t text = 0, owned = 0, deepest = 0;
    const std::uint32_t* const containers = containers_.get() + part.begin;
    for (std::uint64_t c = 0; c < part.containers; ++c) {
      const std::uint64_t i = containers[c];
      const Kind kind = kindOf(kinds[i]);
      std::size_t at = table_.offsetOf(i);
      std::uint64_t length = 0;
      table_.count(at, length);
      // Numbered after what refers to it, a container referred to from within the part is
      // checked after the one referring to it, which noted its depth.
      const std::uint32_t word = load(words[i]);
      const std::uint32_t depth =
          (word & kReferred) && (word >> kPartShift & kPartMask) == partNumber ? word & kDepthMask
                                                                               : 0;
      if (depth > kMaxNestingLevels) {
        part.referencesFailed = true;
        return;
      }
      deepest = std::max<std::uint64_t>(deepest, depth);
      const bool folding = folding_ && i != top_;
      if (folding && i >= stretchEnd) {
        fold();
        const auto next =
            std::upper_bound(stretches_.begin(), stretches_.end(), i,
                             [](std::uint64_t n, const Stretch& s) { return n < s.start; });
        if (next == stretches_.begin()) {
          part.unsure = true;  // a container in no top entry's stretch
          return;
        }
        stretch = static_cast<std::size_t>(next - stretches_.begin()) - 1;
        stretchEnd = next == stretches_.end() ? count_ : next->start;
      }
      const bool dictionary = kind == kDictionary;
      const std::uint64_t references = dictionary ? 2 * length : length;
      const std::uint64_t keys = dictionary ? length : 0;
      const std::uint32_t referredFrom = kReferred | partNumber << kPartShift | (depth + 1);
      bool wrong = false, unsure = false;
      for (std::uint64_t k = 0; k < references; ++k) {
        const std::uint64_t r = table_.number(at + static_cast<std::size_t>(k) * width, width);
        if (r >= count_) {
          wrong = true;
          break;
        }
        const std::uint16_t target = kinds[r];
        switch (kindOf(target)) {
          case kText: {
            const std::uint16_t shortLength = target & kLongText;
            text += shortLength == kLongText ? words[r] : shortLength;
            break;
          }
          case kScalar:
            wrong |= k < keys || r <= i;
            break;
          case kData:
            wrong |= k < keys;
            ++owned;
            store(words[r], referredFrom);
            break;
          default:
            wrong |= k < keys || r <= i;
            unsure |= folding && r >= stretchEnd;
            ++owned;
            store(words[r], referredFrom);
        }
        if (folding) {
          lowest = std::min(lowest, r);
          highest = std::max(highest, r);
        }
      }
      if (wrong) {
        part.referencesFailed = true;
        return;
      }
      if (unsure) {
        part.unsure = true;  // a container of another entry's stretch
        return;
      }
    }
    if (folding_) fold();
    part.text = text;
    part.ownedReferences = owned;
    part.deepest = deepest;
  }

  // After every reference was noted: how many of the part's data and containers were referred
  // to.
  void countReferred(Part& part) const noexcept {
    const std::uint16_t* const kinds = kinds_.get();
    const std::uint32_t* const words = words_.get();
    std::uint64_t referred = 0, referredContainers = 0;
    for (std::uint64_t i = part.begin; i < part.end; ++i) {
      const Kind kind = kindOf(kinds[i]);
      // Only data and containers have words that say so; read for all (the others' are 0), so
      // that nothing branches on the kind.
      const bool wasReferred = (kind >= kData) & ((words[i] & kReferred) != 0);
      referred += wasReferred;
      referredContainers += wasReferred && kind >= kArray;
    }
    part.referred = referred;
    part.referredContainers = referredContainers;
  }

  TreeCheckOutcome outcome() {
    std::uint64_t text = 0, owned = 0, referred = 0, containers = 0, referredContainers = 0;
    // Counted across parts: along a path from the top, numbers only grow, so it runs through
    // the parts in turn and is at most as deep as their depths together.
    std::uint64_t deepest = 0;
    for (const Part& part : parts_) {
      text += part.text;
      owned += part.ownedReferences;
      referred += part.referred;
      containers += part.containers;
      referredContainers += part.referredContainers;
      deepest += part.deepest + 1;
    }
    --deepest;
    // Referred to twice, or the top referred to: damage or a file for the general reader.
    if ((words_[top_] & kReferred) != 0 || text > textBudgetOf(table_.size()) || owned != referred)
      return TreeCheckOutcome::NoTree;
    if (deepest > static_cast<std::uint64_t>(kMaxNestingLevels)) return TreeCheckOutcome::Unsure;
    if (folding_) {
      // Only when every container but the top lies below the top is every one in a stretch
      // part of its entry.
      if (referredContainers + 1 != containers) return TreeCheckOutcome::Unsure;
      for (std::size_t s = 0; s < stretches_.size(); ++s) {
        BinaryPlistLayout::Entry& entry = layout_->entries[stretches_[s].entry];
        entry.lowestNumber = std::min(entry.lowestNumber, lowest_[s].load());
        entry.highestNumber = std::max(entry.highestNumber, highest_[s].load());
      }
    }
    return TreeCheckOutcome::Tree;
  }

  const PlistObjectTable& table_;
  BinaryPlistLayout* const layout_;
  const std::uint64_t count_;
  const std::uint64_t top_;
  const unsigned threads_;
  std::vector<Part> parts_;
  // How many parts the threads took in each pass.
  std::atomic<std::size_t> objectsTaken_{0}, referencesTaken_{0}, countsTaken_{0};
  Notes<std::uint16_t> kinds_;
  Notes<std::uint32_t> words_;
  // The numbers of each part's arrays and dictionaries, from the part's first number on.
  Notes<std::uint32_t> containers_;
  // With a layout of a top dictionary: the stretches in the order of their numbers, and the
  // lowest and highest numbers their containers refer to.
  bool folding_ = false;
  std::vector<Stretch> stretches_;
  std::unique_ptr<std::atomic<std::uint64_t>[]> lowest_, highest_;
};

}  // namespace

TreeCheckOutcome checkPlistTreeInParts(const PlistObjectTable& table, BinaryPlistLayout* layout,
                                       unsigned threads) {
  return PartedCheck(table, layout, std::clamp(threads, 1u, kMostThreads)).run();
}

unsigned treeCheckThreadsFor(std::size_t size) {
  const unsigned processors = std::max(std::thread::hardware_concurrency(), 1u);
  return static_cast<unsigned>(
      std::clamp<std::size_t>(size / kBytesPerThread, 1, std::min(kMostThreads, processors)));
}

}  // namespace vantrel
