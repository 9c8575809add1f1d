#include "contentblock/pretty_array_writer.h"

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
    : sink_(std::move(sink)), bufferSize_(bufferSize) {
  buffer_.reserve(bufferSize_ + 4096);
}

bool PrettyArrayWriter::appendElements(std::string_view arrayText) {
  if (failed_) return false;
  const char* begin = skipSpace(arrayText.data(), arrayText.data() + arrayText.size());
  const char* end = arrayText.data() + arrayText.size();
  while (end > begin && isSpace(end[-1])) --end;
  if (end - begin < 2) return true;
  const char* first = skipSpace(begin + 1, end - 1);  // inside the brackets
  const char* last = end - 1;
  if (first == last) return true;

  buffer_ += hasElements_ ? ',' : '[';
  newLine(1);
  hasElements_ = true;
  copyValues(first, last);
  return flushIfFull();
}

bool PrettyArrayWriter::finish() {
  if (failed_) return false;
  buffer_ += hasElements_ ? "\n]\n" : "[]\n";
  failed_ = !sink_(buffer_);
  buffer_.clear();
  return !failed_;
}

void PrettyArrayWriter::newLine(int depth) {
  buffer_ += '\n';
  buffer_.append(2 * static_cast<std::size_t>(depth), ' ');
}

bool PrettyArrayWriter::flushIfFull() {
  if (failed_) return false;
  if (buffer_.size() < bufferSize_) return true;
  failed_ = !sink_(buffer_);
  buffer_.clear();
  return !failed_;
}

// Copies the values between the outer brackets one level deep into the output, replacing the
// input's white space with the writer's own.
void PrettyArrayWriter::copyValues(const char* p, const char* end) {
  int depth = 1;
  while (p < end) {
    const char c = *p;
    switch (c) {
      case ' ':
      case '\n':
      case '\r':
      case '\t':
        ++p;
        break;
      case '"': {
        const char* quote = closingQuote(p + 1, end);
        buffer_.append(p, quote + 1 - p);
        p = quote + 1;
        break;
      }
      case '[':
      case '{': {
        const char* next = skipSpace(p + 1, end);
        buffer_ += c;
        if (next < end && *next == (c == '[' ? ']' : '}')) {
          buffer_ += *next;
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
        buffer_ += c;
        ++p;
        break;
      case ',':
        buffer_ += ',';
        newLine(depth);
        ++p;
        if (!flushIfFull()) return;
        break;
      case ':':
        buffer_ += ": ";
        ++p;
        break;
      default: {
        const char* start = p;
        while (p < end && !endsLiteral(*p)) ++p;
        buffer_.append(start, p - start);
      }
    }
  }
}

}  // namespace vantrel
