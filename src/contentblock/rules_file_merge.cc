#include "contentblock/rules_file_merge.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "contentblock/pretty_array_writer.h"
#include "contentblock/rules_file_output.h"
#include "platform/json_text.h"
#include "platform/read_file.h"

namespace vantrel {

namespace {

// The largest document the parser takes.
constexpr off_t kMaxSourceBytes = 0xFFFFFFFF;

static_assert(simdjson::SIMDJSON_PADDING >= PrettyArrayWriter::kReadPastEnd,
              "the writer reads into the source's padding");
static_assert(RulesFileOutput::kBlockSize == RuleSourceCache::kBlockSize,
              "the cache checks the blocks the output hashed");

// Asks for huge pages behind the whole 2 MiB pages within [data, data + size): a buffer that a
// merge fills at once then takes a fault per huge page instead of one per 4 KiB, a good part of a
// short-lived process's time. Only advice: where the system offers none, nothing changes.
void preferHugePages(const void* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const auto address = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t start = (address + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (address + size) & ~(kHugePage - 1);
  if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

// Sizes the parser for texts of up to `capacity` bytes, its document too (which it would make at
// the first parse), with huge pages asked for behind their buffers (each at least as large as
// that many of its elements).
void prepareParser(simdjson::dom::parser& parser, std::size_t capacity) {
  if (prepareJsonParser(parser, capacity) != simdjson::SUCCESS ||
      parser.doc.allocate(capacity) != simdjson::SUCCESS)
    return;
  preferHugePages(parser.implementation->structural_indexes.get(),
                  capacity * sizeof(std::uint32_t));
  preferHugePages(parser.doc.tape.get(), capacity * sizeof(std::uint64_t));
  preferHugePages(parser.doc.string_buf.get(), capacity);
}

// The bytes of one source at a time, followed by the padding the parser reads past the end. The
// buffer is kept for the next source; reserve() sizes it for the largest at once.
class SourceBuffer {
 public:
  void reserve(std::size_t size) {
    if (bytes_ && size <= capacity_) return;
    bytes_.reset();
    bytes_ = std::make_unique_for_overwrite<char[]>(size + simdjson::SIMDJSON_PADDING);
    capacity_ = size;
    preferHugePages(bytes_.get(), size);
  }
  // Reads the file, and gives the version read when it did not change while it was read. Why
  // not, when it cannot be opened or read, or is not a regular file (a directory, a pipe). Opened
  // without waiting: a named pipe would wait for a writer.
  std::optional<std::string> read(const std::filesystem::path& path,
                                  std::optional<FileVersion>& steadyVersion) {
    steadyVersion.reset();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::string("cannot be opened: ") + std::strerror(errno);
    std::optional<std::string> failure = readOpen(fd, steadyVersion);
    ::close(fd);
    return failure;
  }
  const char* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }

 private:
  std::optional<std::string> readOpen(int fd, std::optional<FileVersion>& steadyVersion) {
    struct stat status;
    if (::fstat(fd, &status) != 0) return std::string("cannot be read: ") + std::strerror(errno);
    if (!S_ISREG(status.st_mode)) return std::string("not a regular file");
    if (status.st_size > kMaxSourceBytes) return std::string("larger than 4 GiB");
    const std::optional<FileVersion> before = fileVersion(fd);
    const auto size = static_cast<std::size_t>(status.st_size);
    reserve(size);
    std::size_t done = 0;
    while (done < size) {
      ssize_t got = ::read(fd, bytes_.get() + done, size - done);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return std::string("cannot be read: ") + std::strerror(errno);
      if (got == 0) return std::string("shrank while it was read");
      done += static_cast<std::size_t>(got);
    }
    std::memset(bytes_.get() + size, 0, simdjson::SIMDJSON_PADDING);
    size_ = size;
    const std::optional<FileVersion> after = fileVersion(fd);
    if (before && after && *before == *after) steadyVersion = after;
    return std::nullopt;
  }

  std::unique_ptr<char[]> bytes_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
};

// Where the parser found the structure of `json`, the text it has just accepted: the offsets its
// first stage leaves for the second. Empty when they are not about `json` (the parser read a
// widened copy of it instead).
std::span<const std::uint32_t> structuralsOf(const simdjson::dom::parser& parser,
                                             std::string_view json) {
  const auto& stages = *parser.implementation;
  const std::span<const std::uint32_t> offsets(stages.structural_indexes.get(),
                                               stages.n_structural_indexes);
  if (offsets.size() < 2 || offsets.back() >= json.size() || json[offsets.front()] != '[' ||
      json[offsets.back()] != ']')
    return {};
  return offsets;
}

// What is known of a source before it is read.
struct SourcePlan {
  std::optional<FileVersion> version;
  std::optional<RuleSourceCache::Piece> piece;  // the cache's copy of its elements
};

enum class Attempt { Written, NothingToWrite, WriteFailed, PieceDamaged };

Attempt mergeOnce(const std::vector<std::filesystem::path>& sources,
                  const std::filesystem::path& destination, std::vector<SkippedRuleFile>* skipped,
                  RuleSourceCache* cache, bool usePieces) {
  auto skip = [skipped](const std::filesystem::path& source, std::string reason) {
    if (skipped) skipped->push_back({source, std::move(reason)});
  };

  // Looks at every source first, so that the buffer and the parser are sized once, for the
  // largest source that is read.
  std::vector<SourcePlan> plans(sources.size());
  std::size_t largest = 0;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    plans[i].version = fileVersion(sources[i]);
    if (!plans[i].version || plans[i].version->size > static_cast<std::uint64_t>(kMaxSourceBytes))
      continue;
    if (cache && usePieces) plans[i].piece = cache->pieceFor(sources[i], *plans[i].version);
    if (!plans[i].piece)
      largest = std::max(largest, static_cast<std::size_t>(plans[i].version->size));
  }
  SourceBuffer text;
  simdjson::dom::parser parser;
  if (largest > 0) {
    text.reserve(largest);
    prepareParser(parser, largest);
  }

  RulesFileOutput output(destination);
  bool anything = false;
  PrettyArrayWriter writer([&output](std::string_view bytes) { return output.write(bytes); });
  std::vector<std::pair<std::filesystem::path, RuleSourceCache::Piece>> pieces;
  std::string widened;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const std::filesystem::path& source = sources[i];
    PrettyArrayWriter::Span span;
    if (const std::optional<RuleSourceCache::Piece>& piece = plans[i].piece) {
      const bool copied = writer.appendPiece(
          [&](const PrettyArrayWriter::Sink& put) { return cache->readPiece(*piece, put); }, &span);
      if (!copied) return writer.failed() ? Attempt::WriteFailed : Attempt::PieceDamaged;
      anything = true;
      pieces.push_back({source, {piece->version, piece->lookedAt, span.offset, span.length}});
      continue;
    }
    const std::chrono::nanoseconds lookedAt = cache ? cache->now() : std::chrono::nanoseconds(0);
    std::optional<FileVersion> version;
    if (std::optional<std::string> failure = text.read(source, version)) {
      skip(source, *failure);
      continue;
    }
    const std::string_view whole(text.data(), text.size());
    simdjson::dom::element root;
    if (simdjson::error_code error = parseJsonText(parser, whole, true, widened, root)) {
      skip(source, std::string("not JSON: ") + simdjson::error_message(error));
      continue;
    }
    simdjson::dom::array array;
    if (root.get_array().get(array)) {
      skip(source, "its top level is not an array");
      continue;
    }
    if (array.begin() == array.end()) {
      skip(source, "an empty array");
      continue;
    }
    anything = true;
    // The text itself, so that integers beyond 64 bits keep their digits; led by the parser's
    // index of its structure, unless the parser read a widened copy instead.
    const std::string_view json = withoutByteOrderMark(whole);
    const std::span<const std::uint32_t> structurals =
        widened.empty() ? structuralsOf(parser, json) : std::span<const std::uint32_t>();
    const bool appended = structurals.empty() ? writer.appendElements(json, &span)
                                              : writer.appendElements(json, structurals, &span);
    if (!appended) return Attempt::WriteFailed;
    if (version) pieces.push_back({source, {*version, lookedAt, span.offset, span.length}});
  }
  if (!anything) return Attempt::NothingToWrite;
  if (!writer.finish()) return Attempt::WriteFailed;
  if (output.commit() == RulesFileOutput::Committed::Failed) return Attempt::WriteFailed;
  if (cache) cache->remember(destination, pieces, output.blockHashes(), output.size());
  return Attempt::Written;
}

}  // namespace

RulesMergeOutcome mergeRuleFiles(const std::vector<std::filesystem::path>& sources,
                                 const std::filesystem::path& destination,
                                 std::vector<SkippedRuleFile>* skipped, RuleSourceCache* cache) {
  const std::size_t skippedBefore = skipped ? skipped->size() : 0;
  Attempt attempt = mergeOnce(sources, destination, skipped, cache, true);
  if (attempt == Attempt::PieceDamaged) {
    // Nothing of this attempt is in place: start again from the sources themselves.
    if (skipped) skipped->resize(skippedBefore);
    attempt = mergeOnce(sources, destination, skipped, cache, false);
  }
  switch (attempt) {
    case Attempt::Written:
      return RulesMergeOutcome::Written;
    case Attempt::NothingToWrite:
      return RulesMergeOutcome::NothingToWrite;
    case Attempt::WriteFailed:
    case Attempt::PieceDamaged:
      break;
  }
  return RulesMergeOutcome::WriteFailed;
}

}  // namespace vantrel
