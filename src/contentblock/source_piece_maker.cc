#include "contentblock/source_piece_maker.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <span>
#include <string_view>

#include "contentblock/huge_page_buffer.h"
#include "platform/huge_pages.h"
#include "platform/json_array_check.h"
#include "platform/json_text.h"

namespace vantrel {

namespace {

static_assert(simdjson::SIMDJSON_PADDING >= PrettyArrayWriter::kReadPastEnd &&
                  simdjson::SIMDJSON_PADDING >= kCheckReadsPastEnd,
              "the writer and the check read into the source's padding");

// Sizes the parser's index for texts of up to `capacity` bytes, with huge pages asked for behind
// the part of it that a text of that size fills (a rule list's index takes about as many bytes as
// its text). Beyond that part, and behind an index smaller than a huge page, a page is only taken
// where it is written (a huge page there would be cleared whole for a few bytes). The document is
// left for the parser to make when a source needs one (see load).
void prepareParser(simdjson::dom::parser& parser, std::size_t capacity) {
  if (prepareJsonParser(parser, capacity) != simdjson::SUCCESS) return;
  preferHugePages(parser.implementation->structural_indexes.get(), capacity);
}

// The bytes of one source at a time, followed by the padding the parser reads past the end. The
// buffer is kept for the next source; reserve() sizes it for the largest at once.
class SourceBuffer {
 public:
  explicit SourceBuffer(HugePageBuffer::Ending ending) : ending_(ending) {}
  void reserve(std::size_t size) {
    if (bytes_.data() && size <= capacity_) return;
    bytes_ = HugePageBuffer();
    bytes_ = HugePageBuffer(size + simdjson::SIMDJSON_PADDING, ending_);
    if (!bytes_.data()) throw std::bad_alloc();
    capacity_ = bytes_.capacity() - simdjson::SIMDJSON_PADDING;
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
  const char* data() const { return bytes_.data(); }
  std::size_t size() const { return size_; }

 private:
  std::optional<std::string> readOpen(int fd, std::optional<FileVersion>& steadyVersion) {
    struct stat status;
    if (::fstat(fd, &status) != 0) return std::string("cannot be read: ") + std::strerror(errno);
    if (!S_ISREG(status.st_mode)) return std::string("not a regular file");
    if (static_cast<std::uint64_t>(status.st_size) > SourcePieceMaker::kMaxSourceBytes)
      return std::string("larger than 4 GiB");
    const std::optional<FileVersion> before = fileVersion(fd);
    const auto size = static_cast<std::size_t>(status.st_size);
    reserve(size);
    std::size_t done = 0;
    while (done < size) {
      ssize_t got = ::read(fd, bytes_.data() + done, size - done);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return std::string("cannot be read: ") + std::strerror(errno);
      if (got == 0) return std::string("shrank while it was read");
      done += static_cast<std::size_t>(got);
    }
    std::memset(bytes_.data() + size, 0, simdjson::SIMDJSON_PADDING);
    size_ = size;
    const std::optional<FileVersion> after = fileVersion(fd);
    if (before && after && *before == *after) steadyVersion = after;
    return std::nullopt;
  }

  HugePageBuffer::Ending ending_;
  HugePageBuffer bytes_;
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

}  // namespace

struct SourcePieceMaker::State {
  State(HugePageBuffer::Ending ending, std::size_t pieceBufferSize)
      : text(ending),
        pieceBuffer(std::make_unique_for_overwrite<char[]>(pieceBufferSize)),
        pieceBufferSize(pieceBufferSize) {}
  SourceBuffer text;
  std::unique_ptr<char[]> pieceBuffer;
  std::size_t pieceBufferSize;
  simdjson::dom::parser parser;
  std::string widened;
  // The source loaded: its JSON text, and the parser's index of it when that is about the text.
  std::string_view json;
  std::span<const std::uint32_t> structurals;
};

SourcePieceMaker::SourcePieceMaker(std::size_t largestSource, HugePageBuffer::Ending ending,
                                   std::size_t pieceBufferSize)
    : state_(std::make_unique<State>(ending, std::max<std::size_t>(pieceBufferSize, 1))) {
  if (largestSource == 0) return;
  state_->text.reserve(largestSource);
  prepareParser(state_->parser, largestSource);
}

SourcePieceMaker::~SourcePieceMaker() = default;

std::optional<std::string> SourcePieceMaker::load(const std::filesystem::path& path,
                                                  std::optional<FileVersion>& steadyVersion) {
  State& s = *state_;
  s.json = {};
  s.structurals = {};
  if (std::optional<std::string> failure = s.text.read(path, steadyVersion)) return failure;
  const std::string_view whole(s.text.data(), s.text.size());
  // A rule list is validated from the index of its structure alone when that is enough (see
  // surelyNonEmptyArray): the parser's document, as large again as the text, would be written
  // only to be dropped, and clearing its fresh pages is a good part of a merge's time. Anything
  // else is parsed whole, which tells why it is skipped.
  const std::string_view json = withoutByteOrderMark(whole);
  if (indexJsonText(s.parser, json) == simdjson::SUCCESS) {
    const std::span<const std::uint32_t> structurals = structuralsOf(s.parser, json);
    if (surelyNonEmptyArray(json, structurals)) {
      s.json = json;
      s.structurals = structurals;
      return std::nullopt;
    }
  }
  simdjson::dom::element root;
  if (simdjson::error_code error = parseJsonText(s.parser, whole, true, s.widened, root))
    return std::string("not JSON: ") + simdjson::error_message(error);
  simdjson::dom::array array;
  if (root.get_array().get(array)) return std::string("its top level is not an array");
  if (array.begin() == array.end()) return std::string("an empty array");
  // The text itself, so that integers beyond 64 bits keep their digits; led by the parser's
  // index of its structure, unless the parser read a widened copy instead.
  s.json = json;
  if (s.widened.empty()) s.structurals = structuralsOf(s.parser, s.json);
  return std::nullopt;
}

bool SourcePieceMaker::writePiece(const PrettyArrayWriter::Sink& sink) {
  const State& s = *state_;
  PrettyArrayWriter writer(sink, {s.pieceBuffer.get(), s.pieceBufferSize},
                           PrettyArrayWriter::Form::Piece);
  const bool appended = s.structurals.empty() ? writer.appendElements(s.json)
                                              : writer.appendElements(s.json, s.structurals);
  return appended && writer.finish();
}

}  // namespace vantrel
