#include "platform/host/child_process.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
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

// A child of this test that waits until its pipe closes.
class WaitingChild {
 public:
  WaitingChild() {
    if (::pipe(pipe_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      char byte;
      ::close(pipe_[1]);
      [[maybe_unused]] const ssize_t read = ::read(pipe_[0], &byte, 1);
      ::_exit(0);
    }
    ::close(pipe_[0]);
  }
  ~WaitingChild() {
    ::close(pipe_[1]);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  int pipe_[2] = {-1, -1};
  pid_t pid_ = -1;
};

TEST(MoveOffThisProcessorTest, TheChildMayRunWhereverItCouldBefore) {
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  // The processor this thread is on and one other, where there is one.
  cpu_set_t two;
  CPU_ZERO(&two);
  CPU_SET(::sched_getcpu(), &two);
  for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&two) < 2; ++cpu)
    if (CPU_ISSET(cpu, &all)) CPU_SET(cpu, &two);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(::sched_getcpu(), &one);
  struct Case {
    const char* name;
    const cpu_set_t& before;
  };
  const Case cases[] = {
      {"any of this process's processors", all},
      {"this thread's processor and another", two},
      {"only this thread's processor", one},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WaitingChild child;
    ASSERT_GT(child.pid(), 0);
    ASSERT_EQ(::sched_setaffinity(child.pid(), sizeof c.before, &c.before), 0);

    moveOffThisProcessor(child.pid());

    cpu_set_t after;
    ASSERT_EQ(::sched_getaffinity(child.pid(), sizeof after, &after), 0);
    EXPECT_TRUE(CPU_EQUAL(&after, &c.before));
  }
}

}  // namespace
}  // namespace vantrel
