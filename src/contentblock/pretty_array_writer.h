#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace vantrel {

// Writes one JSON array, pretty-printed (one value per line, two spaces per level), whose
// elements are taken from the texts of other JSON arrays, without building a tree of them: the
// text is re-indented as it streams through a bounded buffer into a sink.
//
// The writer trusts its input: every text given to appendElements must be one JSON value that a
// validating parser accepted, and its top level must be an array. Not thread-safe.
class PrettyArrayWriter {
 public:
  // Receives the output in pieces, in order. Returns false when it could not take them; the
  // writer then stops writing and reports the failure.
  using Sink = std::function<bool(std::string_view)>;

  // What the output is: one whole array, or only the elements, in the form appendPiece takes
  // them (the bytes of a piece, without the brackets or a separator before the first), as a
  // source's elements are made apart from the array they go into.
  enum class Form { Array, Piece };

  // `bufferSize`: how much output is collected before it goes to the sink.
  explicit PrettyArrayWriter(Sink sink, std::size_t bufferSize = 1 << 20, Form form = Form::Array);
  // The same through the caller's `buffer` (not empty), which outlives the writer: a writer made
  // for each of many texts then takes no memory of its own.
  PrettyArrayWriter(Sink sink, std::span<char> buffer, Form form);

  // Where the elements of one appended array lie in the output: from the first byte of the
  // first element to the last byte of the last one (the separator before them left out).
  struct Span {
    std::uint64_t offset = 0, length = 0;
  };

  // Appends every element of `arrayText`, in order. An empty array adds nothing. False when the
  // sink has failed, now or earlier. `piece`, when given, receives where the elements went.
  bool appendElements(std::string_view arrayText, Span* piece = nullptr);
  // The same, led by where a validating parser found the text's structure: `structurals` holds,
  // in order, the offset of every bracket, brace, colon and comma of `arrayText` and of the first
  // byte of every string and other scalar (the first the opening bracket, the last the closing
  // one). The output is the same, without a search of the text. `arrayText` must be followed by
  // kReadPastEnd readable bytes, as a parser's padded input is.
  static constexpr std::size_t kReadPastEnd = 32;
  bool appendElements(std::string_view arrayText, std::span<const std::uint32_t> structurals,
                      Span* piece = nullptr);
  // Appends elements in the writer's own form, as the bytes of a piece an earlier appendElements
  // produced: `produce` hands them, in order, to the sink it is given. False when the sink has
  // failed or `produce` returned false (the output is then not to be used).
  bool appendPiece(const std::function<bool(const Sink&)>& produce, Span* piece = nullptr);
  // The number of bytes produced so far (handed to the sink or still in the buffer).
  std::uint64_t written() const { return flushed_ + used_; }
  // Whether the sink has failed.
  bool failed() const { return failed_; }
  // Closes the array (an empty one when nothing was appended; a piece is not closed) and hands
  // the rest to the sink. False when the sink has failed.
  bool finish();

 private:
  void beginElements();
  bool appendRaw(std::string_view bytes);
  void copyValues(const char* p, const char* end);
  void copyStructured(const char* text, std::span<const std::uint32_t> structurals);
  const char* copyString(const char* p, const char* end);
  void newLine(int depth) {
    // Shallow lines take one fixed-size copy, which the compiler does in a few moves.
    if (depth < kShallow && used_ + sizeof kShallowIndent <= buffer_.size()) {
      std::memcpy(buffer_.data() + used_, kShallowIndent, sizeof kShallowIndent);
      used_ += 1 + 2 * static_cast<std::size_t>(depth);
    } else {
      deepNewLine(depth);
    }
  }
  void commaNewLine(int depth) {
    if (depth < kShallow && used_ + sizeof kShallowIndent + 1 <= buffer_.size()) {
      buffer_[used_] = ',';
      std::memcpy(buffer_.data() + used_ + 1, kShallowIndent, sizeof kShallowIndent);
      used_ += 2 + 2 * static_cast<std::size_t>(depth);
    } else {
      put(',');
      deepNewLine(depth);
    }
  }
  void deepNewLine(int depth);
  void put(const char* bytes, std::size_t size) {
    if (used_ + size <= buffer_.size()) {
      std::memcpy(buffer_.data() + used_, bytes, size);
      used_ += size;
    } else {
      putPastEnd(bytes, size);
    }
  }
  void put(char c) {
    if (used_ < buffer_.size())
      buffer_[used_++] = c;
    else
      putPastEnd(&c, 1);
  }
  void putPastEnd(const char* bytes, std::size_t size);
  void flush();

  static constexpr int kShallow = 31;
  static constexpr char kShallowIndent[64] =
      "\n                                                              ";

  Sink sink_;
  Form form_;
  std::unique_ptr<char[]> ownBuffer_;  // behind buffer_, unless the caller gave one
  std::span<char> buffer_;             // its whole size is room; used_ bytes of it are output
  std::size_t used_ = 0;
  std::uint64_t flushed_ = 0;
  std::string deepIndent_;  // a line break and the indentation of the deepest line so far
  bool hasElements_ = false;
  bool failed_ = false;
};

}  // namespace vantrel
