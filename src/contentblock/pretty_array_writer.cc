#include "contentblock/pretty_array_writer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>

#include "platform/json_white_space.h"

namespace vantrel {

namespace {

bool endsLiteral(char c) {
  return isJsonWhiteSpace(c) || c == ',' || c == ']' || c == '}' || c == ':';
}

const char* skipSpace(const char* p, const char* end) {
  while (p < end && isJsonWhiteSpace(*p)) ++p;
  return p;
}

// Whether the quote at `quote` closes the string whose content starts at `start`: an even number
// of backslashes precedes it.
bool closes(const char* start, const char* quote) {
  const char* run = quote;
  while (run > start && run[-1] == '\\') --run;
  return (quote - run) % 2 == 0;
}

// The closing quote, from `from` on, of the string whose content starts at `start`.
const char* closingQuote(const char* start, const char* from, const char* end) {
  for (;;) {
    const char* quote = static_cast<const char*>(std::memchr(from, '"', end - from));
    if (!quote) return end - 1;  // not reached on validated text; keeps the scan in bounds
    if (closes(start, quote)) return quote;
    from = quote + 1;
  }
}

}  // namespace

PrettyArrayWriter::PrettyArrayWriter(Sink sink, std::size_t bufferSize, Form form)
    : sink_(std::move(sink)),
      form_(form),
      ownBuffer_(std::make_unique_for_overwrite<char[]>(std::max<std::size_t>(bufferSize, 1))),
      buffer_(ownBuffer_.get(), std::max<std::size_t>(bufferSize, 1)) {}

PrettyArrayWriter::PrettyArrayWriter(Sink sink, std::span<char> buffer, Form form)
    : sink_(std::move(sink)), form_(form), buffer_(buffer) {}

void PrettyArrayWriter::beginElements() {
  if (hasElements_ || form_ == Form::Array) {
    put(hasElements_ ? ',' : '[');
    newLine(1);
  }
  hasElements_ = true;
}

bool PrettyArrayWriter::appendElements(std::string_view arrayText, Span* piece) {
  if (failed_) return false;
  const char* begin = skipSpace(arrayText.data(), arrayText.data() + arrayText.size());
  const char* end = arrayText.data() + arrayText.size();
  while (end > begin && isJsonWhiteSpace(end[-1])) --end;
  if (end - begin < 2) return true;
  const char* first = skipSpace(begin + 1, end - 1);  // inside the brackets
  const char* last = end - 1;
  if (first == last) return true;

  beginElements();
  const std::uint64_t start = written();
  copyValues(first, last);
  if (piece) *piece = {start, written() - start};
  return !failed_;
}

bool PrettyArrayWriter::appendElements(std::string_view arrayText,
                                       std::span<const std::uint32_t> structurals, Span* piece) {
  if (failed_) return false;
  // The outer brackets, and at least one element between them.
  if (structurals.size() < 3) return true;
  beginElements();
  const std::uint64_t start = written();
  copyStructured(arrayText.data(), structurals);
  if (piece) *piece = {start, written() - start};
  return !failed_;
}

bool PrettyArrayWriter::appendPiece(const std::function<bool(const Sink&)>& produce, Span* piece) {
  if (failed_) return false;
  beginElements();
  const std::uint64_t start = written();
  const bool produced = produce([this](std::string_view bytes) { return appendRaw(bytes); });
  if (piece) *piece = {start, written() - start};
  return produced && !failed_;
}

// Large runs go to the sink as they are, without a copy through the buffer.
bool PrettyArrayWriter::appendRaw(std::string_view bytes) {
  if (bytes.size() < buffer_.size() / 4) {
    put(bytes.data(), bytes.size());
  } else {
    flush();
    if (!failed_) {
      failed_ = !sink_(bytes);
      flushed_ += bytes.size();
    }
  }
  return !failed_;
}

bool PrettyArrayWriter::finish() {
  if (form_ == Form::Array) put(hasElements_ ? "\n]\n" : "[]\n", 3);
  flush();
  return !failed_;
}

void PrettyArrayWriter::putPastEnd(const char* bytes, std::size_t size) {
  flush();
  if (failed_) return;
  if (size > buffer_.size()) {  // a value longer than the buffer goes to the sink directly
    failed_ = !sink_(std::string_view(bytes, size));
    flushed_ += size;
    return;
  }
  std::memcpy(buffer_.data(), bytes, size);
  used_ = size;
}

void PrettyArrayWriter::flush() {
  if (!failed_ && used_ > 0) failed_ = !sink_(std::string_view(buffer_.data(), used_));
  flushed_ += used_;
  used_ = 0;
}

void PrettyArrayWriter::deepNewLine(int depth) {
  const std::size_t size = 1 + 2 * static_cast<std::size_t>(depth);
  if (deepIndent_.size() < size) {
    deepIndent_.assign(size, ' ');
    deepIndent_[0] = '\n';
  }
  put(deepIndent_.data(), size);
}

// Copies the string that starts with the quote at `p`; returns the byte after its closing quote.
// Sixteen bytes at a time are stored as they are searched for the quote, through a local cursor
// (the members would be read again after each store). Near the end of the text or of the buffer,
// and without SSE2, the rest goes the plain way.
const char* PrettyArrayWriter::copyString(const char* p, const char* end) {
  const char* from = p;
#if defined(__SSE2__)
  char* out = buffer_.data() + used_;
  char* const outEnd = buffer_.data() + buffer_.size();
  if (out < outEnd) {
    *out++ = '"';
    ++from;
    const __m128i quotes = _mm_set1_epi8('"');
    while (end - from >= 16 && outEnd - out >= 16) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), chunk);
      const int found = _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, quotes));
      const int taken = found ? __builtin_ctz(static_cast<unsigned>(found)) + 1 : 16;
      from += taken;
      out += taken;
      if (found && closes(p + 1, from - 1)) break;
    }
    used_ = static_cast<std::size_t>(out - buffer_.data());
    if (from > p + 1 && from[-1] == '"' && closes(p + 1, from - 1)) return from;
  }
#endif
  const char* after = closingQuote(p + 1, std::max(from, p + 1), end) + 1;
  put(from, static_cast<std::size_t>(after - from));
  return after;
}

// Copies the values between the outer brackets one level deep into the output, replacing the
// input's white space with the writer's own. It goes by what may follow what, which keeps the
// branches predictable: after a value come the ends of the containers it closes, then a comma;
// a string followed by a colon was a key.
void PrettyArrayWriter::copyValues(const char* p, const char* end) {
  int depth = 1;
  for (;;) {
    p = skipSpace(p, end);
    if (p >= end || failed_) return;
    const char c = *p;
    if (c == '"') {
      p = skipSpace(copyString(p, end), end);
      if (p < end && *p == ':') {
        put(": ", 2);
        ++p;
        continue;
      }
    } else if (c == '{' || c == '[') {
      const char* next = skipSpace(p + 1, end);
      put(c);
      if (next >= end || *next != (c == '[' ? ']' : '}')) {
        newLine(++depth);
        p = next;
        continue;
      }
      put(*next);
      p = skipSpace(next + 1, end);
    } else {
      const char* start = p;
      while (p < end && !endsLiteral(*p)) ++p;
      put(start, static_cast<std::size_t>(p - start));
      p = skipSpace(p, end);
    }
    // The value has ended: the ends of the containers it closes, then a comma.
    while (p < end && (*p == ']' || *p == '}') && depth > 1) {
      newLine(--depth);
      put(*p);
      p = skipSpace(p + 1, end);
    }
    if (p >= end) return;
    commaNewLine(depth);
    ++p;
  }
}

// The structural characters and the scalars between the outer brackets, with the writer's white
// space: a scalar runs from its first byte to the next structural offset, less the white space
// before that. It goes by what may follow what, as copyValues does.
void PrettyArrayWriter::copyStructured(const char* text,
                                       std::span<const std::uint32_t> structurals) {
  int depth = 1;
  const std::size_t last = structurals.size() - 1;  // the closing bracket
  auto at = [&](std::size_t i) { return text[structurals[i]]; };
  for (std::size_t i = 1; i < last && !failed_;) {
    const char* p = text + structurals[i];
    if (*p == '{' || *p == '[') {
      const char close = *p == '[' ? ']' : '}';
      put(*p);
      if (at(i + 1) != close) {
        newLine(++depth);
        ++i;
        continue;
      }
      put(close);
      i += 2;
    } else {
      const char* end = text + structurals[i + 1];
      while (isJsonWhiteSpace(end[-1])) --end;
      const auto size = static_cast<std::size_t>(end - p);
      // Most scalars are short: one fixed-size copy, which may read into the padding.
      if (size <= kReadPastEnd && used_ + kReadPastEnd <= buffer_.size()) {
        std::memcpy(buffer_.data() + used_, p, kReadPastEnd);
        used_ += size;
      } else {
        put(p, size);
      }
      ++i;
      if (at(i) == ':') {
        put(": ", 2);
        ++i;
        continue;
      }
    }
    // The value has ended: the ends of the containers it closes, then a comma.
    for (char c; i < last && ((c = at(i)) == '}' || c == ']'); ++i) {
      newLine(--depth);
      put(c);
    }
    if (i >= last) return;
    commaNewLine(depth);
    ++i;
  }
}

}  // namespace vantrel
