/*
 * Turns entries into JSON lines before taking the mutex, which guards the stream and the closed
 * flag, so that lines from several threads never mix.
 */
#include "request_log.h"

#include "platform/json.h"

namespace vantrel::devserver {

void RequestLog::write(const Dictionary& entry) {
  std::optional<std::string> line = writeJson(Value(entry), false);
  if (!line) return;
  std::lock_guard lock(mutex_);
  if (closed_) return;
  std::fputs(line->c_str(), stream_);
  std::fputc('\n', stream_);
  std::fflush(stream_);
}

void RequestLog::close() {
  std::lock_guard lock(mutex_);
  // A second call must not close the stream twice.
  if (closed_) return;
  closed_ = true;
  if (stream_ == stdout)
    std::fflush(stream_);
  else
    std::fclose(stream_);
}

}  // namespace vantrel::devserver
