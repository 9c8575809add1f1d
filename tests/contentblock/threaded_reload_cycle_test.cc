#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "contentblock/reload_cycle.h"
#include "platform/platform_wrapper.h"
#include "platform/serial_worker.h"
#include "support/test_platform.h"

namespace vantrel {
namespace {

// A content-blocker manager that answers reloads on a thread of its own, as the browser does,
// failing every `failEvery`-th one. Each reload notes how many requests had been made when it
// started.
class ThreadedBlocker : public ContentBlockerManager {
 public:
  explicit ThreadedBlocker(const std::atomic<int>& requests, int failEvery)
      : requests_(requests), failEvery_(failEvery) {}
  void getStateOfContentBlocker(
      const std::string&,
      std::function<void(std::optional<State>, std::optional<std::string>)> completion) override {
    thread_.post([completion = std::move(completion)] { completion(State{true}, std::nullopt); });
  }
  void reloadContentBlocker(const std::string&,
                            std::function<void(std::optional<std::string>)> completion) override {
    const int seen = requests_.load();
    thread_.post([this, seen, completion = std::move(completion)] {
      const int number = ++reloads_;
      {
        std::lock_guard lock(mutex_);
        latestSeen_ = std::max(latestSeen_, seen);
      }
      completion(number % failEvery_ == 0 ? std::optional<std::string>("busy") : std::nullopt);
      changed_.notify_all();
    });
  }
  // Waits until `done` holds after a completion (bounded, in case the cycle never ends).
  bool waitUntil(const std::function<bool()>& done) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), done);
  }
  int latestSeen() {
    std::lock_guard lock(mutex_);
    return latestSeen_;
  }
  int reloads() const { return reloads_.load(); }

 private:
  const std::atomic<int>& requests_;
  const int failEvery_;
  std::atomic<int> reloads_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  int latestSeen_ = 0;
  SerialWorker thread_;
};

class BlockerPlatform : public PlatformWrapper {
 public:
  BlockerPlatform(Platform& target, ContentBlockerManager& blocker)
      : PlatformWrapper(target), blocker_(blocker) {}
  ContentBlockerManager& contentBlockerManager() override { return blocker_; }

 private:
  ContentBlockerManager& blocker_;
};

// Requests from several threads while reloads complete on the browser's thread: the cycle ends
// idle, never asks for more reloads than were requested (and retried), and its last reload
// started after the last request, so that no request is left unserved.
TEST(ThreadedReloadCycleTest, RequestsFromSeveralThreadsAreAllServedByFewerReloads) {
  testing::TestPlatform test;
  std::atomic<int> requests{0};
  ThreadedBlocker blocker(requests, 7);
  BlockerPlatform platform(test, blocker);
  ScopedPlatform installed(platform);
  std::shared_ptr<ReloadCycle> cycle = ReloadCycle::create("com.example.vantrel.contentblocker");

  constexpr int kThreads = 4;
  constexpr int kRequestsEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kRequestsEach; ++i) {
        ++requests;
        cycle->request();
      }
    });
  for (std::thread& thread : threads) thread.join();

  ASSERT_TRUE(blocker.waitUntil([&] { return !cycle->state().reloading; }));
  const ReloadCycle::State state = cycle->state();
  EXPECT_EQ(state.reloadCount, 0);
  EXPECT_GE(blocker.reloads(), 1);
  EXPECT_LE(blocker.reloads(), 2 * kThreads * kRequestsEach);
  EXPECT_EQ(blocker.latestSeen(), kThreads * kRequestsEach);
}

}  // namespace
}  // namespace vantrel
