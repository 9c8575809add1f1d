#include "contentblock/pretty_array_writer.h"

#include <algorithm>
#include <cstring>

namespace vantrel {

namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

bool endsLiteral(char c) {
  return isSpace(c) || c == ',' || c == ']' || c == '}' || c == ':';
}

const char* skipSpace(const char* p, const char* end) {
  while (p < end && isSpace(*p)) ++p;
  return p;
}

// The closing quote of the string whose content starts at `start`. A quote closes the string
// when an even number of backslashes precedes it.
const char* closingQuote(const char* start, const char* end) {
  const char* from = start;
  for (;;) {
    const char* quote = static_cast<const char*>(std::memchr(from, '"', end - from));
    if (!quote) return end - 1;  // not reached on validated text; keeps the scan in bounds
    const char* run = quote;
    while (run > start && run[-1] == '\\') --run;
    if ((quote - run) % 2 == 0) return quote;
    from = quote + 1;
  }
}

}  // namespace

PrettyArrayWriter::PrettyArrayWriter(Sink sink, std::size_t bufferSize)
    : sink_(std::move(sink)), buffer_(std::max<std::size_t>(bufferSize, 1), '\0') {}

bool PrettyArrayWriter::appendElements(std::string_view arrayText) {
  if (failed_) return false;
  const char* begin = skipSpace(arrayText.data(), arrayText.data() + arrayText.size());
  const char* end = arrayText.data() + arrayText.size();
  while (end > begin && isSpace(end[-1])) --end;
  if (end - begin < 2) return true;
  const char* first = skipSpace(begin + 1, end - 1);  // inside the brackets
  const char* last = end - 1;
  if (first == last) return true;

  put(hasElements_ ? ',' : '[');
  newLine(1);
  hasElements_ = true;
  copyValues(first, last);
  return !failed_;
}

bool PrettyArrayWriter::finish() {
  if (hasElements_)
    put("\n]\n", 3);
  else
    put("[]\n", 3);
  flush();
  return !failed_;
}

void PrettyArrayWriter::putPastEnd(const char* bytes, std::size_t size) {
  flush();
  if (failed_) return;
  if (size > buffer_.size()) {  // a value longer than the buffer goes to the sink directly
    failed_ = !sink_(std::string_view(bytes, size));
    return;
  }
  std::memcpy(buffer_.data(), bytes, size);
  used_ = size;
}

void PrettyArrayWriter::flush() {
  if (!failed_ && used_ > 0) failed_ = !sink_(std::string_view(buffer_.data(), used_));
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

// Copies the values between the outer brackets one level deep into the output, replacing the
// input's white space with the writer's own.
void PrettyArrayWriter::copyValues(const char* p, const char* end) {
  int depth = 1;
  while (p < end && !failed_) {
    const char c = *p;
    switch (c) {
      case ' ':
      case '\n':
      case '\r':
      case '\t':
        ++p;
        break;
      case '"': {
        const char* after = closingQuote(p + 1, end) + 1;
        put(p, after - p);
        p = after;
        break;
      }
      case '[':
      case '{': {
        const char* next = skipSpace(p + 1, end);
        put(c);
        if (next < end && *next == (c == '[' ? ']' : '}')) {
          put(*next);
          p = next + 1;
        } else {
          newLine(++depth);
          p = next;
        }
        break;
      }
      case ']':
      case '}':
        newLine(--depth);
        put(c);
        ++p;
        break;
      case ',':
        commaNewLine(depth);
        ++p;
        break;
      case ':':
        put(": ", 2);
        ++p;
        break;
      default: {
        const char* start = p;
        while (p < end && !endsLiteral(*p)) ++p;
        put(start, p - start);
      }
    }
  }
}

}  // namespace vantrel
