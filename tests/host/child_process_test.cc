#include "platform/host/child_process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <stop_token>
#include <string>
#include <thread>

namespace vantrel {
namespace {

// Each case's timeout is an hour: a wait that should end by itself (or by the stop) but does not
// shows as a test that never ends.
constexpr double kHour = 3600;

TEST(ReadFirstLineTest, EndsAtTheLineAtTheChildsEndOrAtTheStop) {
  enum class Stop { Never, Before, FromAnotherThread };
  struct Case {
    const char* name;
    std::string written;
    // Written by another thread, once the reader may have read the start.
    std::string writtenLater;
    bool writerCloses;
    Stop stop;
    std::string read;
  };
  const Case cases[] = {
      {"a whole line, then more", "listening https=1\nmore", "", false, Stop::Never,
       "listening https=1"},
      {"a line in two writes", "listen", "ing\n", false, Stop::Never, "listening"},
      {"a part, then the end", "partial", "", true, Stop::Never, "partial"},
      {"nothing, stopped before", "", "", false, Stop::Before, ""},
      {"nothing, stopped while waiting", "", "", false, Stop::FromAnotherThread, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    ASSERT_EQ(::write(pipe[1], c.written.data(), c.written.size()), ssize_t(c.written.size()));
    if (c.writerCloses) ::close(pipe[1]);
    std::jthread later;
    if (!c.writtenLater.empty())
      later = std::jthread([&] {
        EXPECT_EQ(::write(pipe[1], c.writtenLater.data(), c.writtenLater.size()),
                  ssize_t(c.writtenLater.size()));
      });
    std::stop_source stop;
    if (c.stop == Stop::Before) stop.request_stop();
    std::jthread stopper;
    if (c.stop == Stop::FromAnotherThread) stopper = std::jthread([&] { stop.request_stop(); });

    EXPECT_EQ(readFirstLine(pipe[0], kHour, stop.get_token()), c.read);

    later = {};
    stopper = {};
    ::close(pipe[0]);
    if (!c.writerCloses) ::close(pipe[1]);
  }
}

}  // namespace
}  // namespace vantrel
