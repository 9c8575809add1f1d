#pragma once

#include <cstddef>
#include <cstring>
#include <functional>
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

  // `bufferSize`: how much output is collected before it goes to the sink.
  explicit PrettyArrayWriter(Sink sink, std::size_t bufferSize = 1 << 20);

  // Appends every element of `arrayText`, in order. An empty array adds nothing. False when the
  // sink has failed, now or earlier.
  bool appendElements(std::string_view arrayText);
  // Closes the array (an empty one when nothing was appended) and hands the rest to the sink.
  // False when the sink has failed.
  bool finish();

 private:
  void copyValues(const char* p, const char* end);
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
  std::string buffer_;  // its whole size is room; used_ bytes of it are output
  std::size_t used_ = 0;
  std::string deepIndent_;  // a line break and the indentation of the deepest line so far
  bool hasElements_ = false;
  bool failed_ = false;
};

}  // namespace vantrel
