/*
 * Checks the queues that other tests rely on: the loop whose clock moves when told to, the notion
 * of a current queue, and the worker with a thread of its own. Tasks record their names or numbers
 * as they run, and the order of the records is what is compared.
 */
#include "platform/manual_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial_worker.h"

namespace vantrel {
namespace {

TEST(ManualLoopTest, RunsTasksInDueOrderAcrossSequencesAsTimeAdvances) {
  ManualLoop loop;
  Queue& worker = loop.newSequence();
  std::vector<std::string> ran;
  const double start = loop.now().secondsSince1970;
  loop.mainQueue().postAfter(2, [&] { ran.push_back("main+2"); });
  worker.postAfter(1, [&] {
    ran.push_back("worker+1");
    EXPECT_EQ(Queue::current(), &worker);
    loop.mainQueue().postAfter(0.5, [&] { ran.push_back("main+1.5"); });
  });
  loop.mainQueue().post([&] { ran.push_back("main+0"); });

  // Just the task without a delay is due, as the clock has not moved.
  EXPECT_EQ(loop.runUntilIdle(), 1);
  // The worker's task runs at 1 and posts another for 1 + 0.5 = 1.5, which this same advance still
  // reaches; the one due at 2 has to wait.
  loop.advance(1.9);
  EXPECT_EQ(ran, (std::vector<std::string>{"main+0", "worker+1", "main+1.5"}));
  EXPECT_NEAR(loop.now().secondsSince1970 - start, 1.9, 1e-6);
  loop.advance(0.1);
  EXPECT_EQ(ran.back(), "main+2");
  EXPECT_EQ(loop.pendingCount(), 0u);
  EXPECT_EQ(Queue::current(), nullptr);
}

TEST(QueueTest, AThreadDefaultIsCurrentOutsideTasksOnly) {
  ManualLoop loop;
  Queue& worker = loop.newSequence();
  EXPECT_EQ(Queue::current(), nullptr);
  {
    Queue::ThreadDefault gui(loop.mainQueue());
    EXPECT_EQ(Queue::current(), &loop.mainQueue());
    // A running task's own queue takes precedence over the thread's default, which is back once
    // the task ends.
    Queue* inWorkerTask = nullptr;
    worker.post([&] { inWorkerTask = Queue::current(); });
    loop.runUntilIdle();
    EXPECT_EQ(inWorkerTask, &worker);
    EXPECT_EQ(Queue::current(), &loop.mainQueue());
  }
  EXPECT_EQ(Queue::current(), nullptr);
}

TEST(ManualLoopTest, RunUntilWaitsForTasksPostedFromOtherThreads) {
  ManualLoop loop;
  bool done = false;
  // The post may come before or after runUntil() starts waiting; both orders must work.
  std::thread poster([&] { loop.mainQueue().post([&] { done = true; }); });
  EXPECT_TRUE(loop.runUntil([&] { return done; }));
  poster.join();
}

TEST(SerialWorkerTest, RunsTasksOneAtATimeInOrderAsItsCurrentQueue) {
  std::vector<int> order;
  std::atomic<bool> wrongQueue{false};
  {
    SerialWorker worker;
    for (int i = 0; i < 100; ++i)
      worker.post([&, i] {
        if (Queue::current() != &worker) wrongQueue = true;
        order.push_back(i);
      });
  }
  // The worker was destroyed at the end of the block, so all 100 tasks must have run by then.
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
  EXPECT_FALSE(wrongQueue);
}

}  // namespace
}  // namespace vantrel
