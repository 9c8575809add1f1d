#pragma once

#include <cstdio>
#include <mutex>

#include "platform/value.h"

namespace vantrel::devserver {

// Writes one JSON object per line and flushes it, so that a reader sees each request as soon as
// its answer is made. Thread-safe. Borrows the stream, which must stay open while in use.
class RequestLog {
 public:
  explicit RequestLog(std::FILE* stream) : stream_(stream) {}
  void write(const Dictionary& entry);
  // Flushes and closes the stream (unless it is standard output) with no line written in part;
  // later writes are dropped.
  void close();

 private:
  std::mutex mutex_;
  std::FILE* stream_;
  bool closed_ = false;
};

}  // namespace vantrel::devserver
