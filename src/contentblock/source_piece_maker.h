#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "contentblock/huge_page_buffer.h"
#include "contentblock/pretty_array_writer.h"
#include "platform/read_file.h"

namespace vantrel {

// Makes the piece of one rule source at a time: reads the file, validates it by the JSON
// acceptance rules of json_text.h and re-indents its top-level array's elements in the form
// PrettyArrayWriter::appendPiece takes them. Holds the source's bytes and the parser's index of
// them until the next load(). Not thread-safe; one object per thread.
class SourcePieceMaker {
 public:
  // Sources larger than this are never read: the parser takes no larger document.
  static constexpr std::uint64_t kMaxSourceBytes = 0xFFFFFFFF;

  // `largestSource`: the size of the largest source this maker will load, so that its buffer and
  // parser are sized once (0: as each source needs). `ending`: that of the source's buffer.
  // `pieceBufferSize`: the bytes of the buffer writePiece() hands its output through, made here
  // once for every piece.
  explicit SourcePieceMaker(std::size_t largestSource = 0,
                            HugePageBuffer::Ending ending = HugePageBuffer::Ending::SmallPages,
                            std::size_t pieceBufferSize = 256 << 10);
  ~SourcePieceMaker();
  SourcePieceMaker(const SourcePieceMaker&) = delete;
  SourcePieceMaker& operator=(const SourcePieceMaker&) = delete;

  // Reads and validates the file at `path`. Nothing when it holds a JSON array with at least one
  // element, whose piece writePiece() then makes; otherwise why it is skipped, in words ("not a
  // regular file", "not JSON: ...", "an empty array", ...). `steadyVersion` receives the version
  // read when the file did not change while it was read.
  std::optional<std::string> load(const std::filesystem::path& path,
                                  std::optional<FileVersion>& steadyVersion);

  // Hands the piece of the source just loaded to `sink`, in order, through the maker's buffer.
  // False when the sink returned false.
  bool writePiece(const PrettyArrayWriter::Sink& sink);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vantrel
