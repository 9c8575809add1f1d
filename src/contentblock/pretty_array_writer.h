#pragma once

#include <cstddef>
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

  explicit PrettyArrayWriter(Sink sink, std::size_t bufferSize = 1 << 20);

  // Appends every element of `arrayText`, in order. An empty array adds nothing. False when the
  // sink has failed, now or earlier.
  bool appendElements(std::string_view arrayText);
  // Closes the array (an empty one when nothing was appended) and hands the rest to the sink.
  // False when the sink has failed.
  bool finish();

  bool hasElements() const { return hasElements_; }

 private:
  void newLine(int depth);
  void copyValues(const char* p, const char* end);
  bool flushIfFull();

  Sink sink_;
  std::size_t bufferSize_;
  std::string buffer_;
  bool hasElements_ = false;
  bool failed_ = false;
};

}  // namespace vantrel
