#include "platform/host/processor_placement.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

namespace vantrel {
namespace {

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

// A thread of this test that waits until it is told to stop.
std::jthread waitingThread() {
  return std::jthread([](std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any stopped;
    std::unique_lock lock(mutex);
    stopped.wait(lock, stop, [] { return false; });
  });
}

TEST(MoveOffThisProcessorTest, TheChildOrThreadMayRunWhereverItCouldBefore) {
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
    std::jthread thread = waitingThread();
    ASSERT_EQ(::pthread_setaffinity_np(thread.native_handle(), sizeof c.before, &c.before), 0);
    std::atomic<bool> go = false;
    std::thread plainThread([&go] { go.wait(false); });
    EXPECT_EQ(::pthread_setaffinity_np(plainThread.native_handle(), sizeof c.before, &c.before), 0);

    moveOffThisProcessor(child.pid());
    moveOffThisProcessor(thread);
    moveOffThisProcessor(plainThread);

    cpu_set_t after;
    EXPECT_EQ(::sched_getaffinity(child.pid(), sizeof after, &after), 0);
    EXPECT_TRUE(CPU_EQUAL(&after, &c.before)) << "the child";
    EXPECT_EQ(::pthread_getaffinity_np(thread.native_handle(), sizeof after, &after), 0);
    EXPECT_TRUE(CPU_EQUAL(&after, &c.before)) << "the thread";
    EXPECT_EQ(::pthread_getaffinity_np(plainThread.native_handle(), sizeof after, &after), 0);
    EXPECT_TRUE(CPU_EQUAL(&after, &c.before)) << "the std::thread";
    go = true;
    go.notify_all();
    plainThread.join();
  }
}

}  // namespace
}  // namespace vantrel
