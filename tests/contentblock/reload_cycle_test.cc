/*
 * Drives a reload cycle by hand: request() asks for a reload of the content blocker extension, and
 * the test platform ends the running one with success or an error only when told to. Between these
 * steps the tests compare the number of reloads started with the cycle's state. Together they pin
 * down how waiting requests fold into one, how often a failure is repeated and how long a running
 * reload keeps the cycle alive.
 */
#include "contentblock/reload_cycle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_platform.h"

namespace vantrel {
namespace {

using testing::TestPlatform;

class ReloadCycleTest : public ::testing::Test {
 protected:
  // Counts reloads started so far, finished ones included.
  std::size_t reloads() const { return platform_.contentBlocker.reloads().size(); }
  ReloadCycle::State state() const { return cycle_->state(); }
  // The fields are, in order, whether a reload runs, the requests waiting, the failures in a row
  // and the last error.
  static ReloadCycle::State idle(int failures = 0,
                                 std::optional<std::string> lastError = std::nullopt) {
    return {false, 0, failures, std::move(lastError)};
  }

  // platform_ has to be installed before the cycle is created, and members are built in this
  // order.
  TestPlatform platform_;
  ScopedPlatform installed_{platform_};
  std::shared_ptr<ReloadCycle> cycle_ = ReloadCycle::create("com.example.vantrel.contentblocker");
};

TEST_F(ReloadCycleTest, ARequestWhileIdleStartsOneReloadOfTheExtension) {
  cycle_->request();
  EXPECT_EQ(platform_.contentBlocker.reloads(),
            std::vector<std::string>{"com.example.vantrel.contentblocker"});
  EXPECT_EQ(state(), (ReloadCycle::State{true, 0, 0, std::nullopt}));
  platform_.contentBlocker.completeReload();
  EXPECT_EQ(state(), idle());
  EXPECT_EQ(reloads(), 1u);
}

TEST_F(ReloadCycleTest, RequestsDuringAReloadFoldIntoExactlyOneMore) {
  cycle_->request();
  for (int i = 0; i < 3; ++i) cycle_->request();
  EXPECT_EQ(state(), (ReloadCycle::State{true, 3, 0, std::nullopt}));
  EXPECT_EQ(reloads(), 1u);

  // The end of the first reload starts the second, which takes over the three waiting requests at
  // once, so their count falls from 3 to 0.
  platform_.contentBlocker.completeReload();
  EXPECT_EQ(reloads(), 2u);
  EXPECT_EQ(state(), (ReloadCycle::State{true, 0, 0, std::nullopt}));
  platform_.contentBlocker.completeReload();
  EXPECT_EQ(reloads(), 2u);
  EXPECT_EQ(state(), idle());
}

TEST_F(ReloadCycleTest, AFailedReloadIsRepeatedAtMostThreeTimesThenTheCycleWaits) {
  cycle_->request();
  for (int attempt = 1; attempt <= 3; ++attempt) {
    platform_.contentBlocker.completeReload("the rules file Blocker.json is missing");
    // The first attempt is reload 1, so after failure 1 there are 2 reloads and after failure 3
    // there are 4.
    EXPECT_EQ(reloads(), std::size_t(attempt + 1)) << "after failure " << attempt;
    EXPECT_TRUE(state().reloading);
  }
  // The fourth failure uses up the series: no fifth reload starts, and the count and the error
  // stay readable in the idle state.
  platform_.contentBlocker.completeReload("the rules file Blocker.json is missing");
  EXPECT_EQ(reloads(), 4u);
  EXPECT_EQ(platform_.contentBlocker.pendingReloads(), 0u);
  EXPECT_EQ(state(), idle(4, "the rules file Blocker.json is missing"));

  // The next request gets a fresh series; a success ends it.
  cycle_->request();
  EXPECT_EQ(reloads(), 5u);
  platform_.contentBlocker.completeReload("still broken");
  EXPECT_EQ(reloads(), 6u);
  // The count is 1 and not 5, because the new request started from zero.
  EXPECT_EQ(state().failuresInARow, 1);
  platform_.contentBlocker.completeReload();
  EXPECT_EQ(state(), idle());
  EXPECT_EQ(reloads(), 6u);
}

TEST_F(ReloadCycleTest, WaitingRequestsAreServedAfterAFailureWithAFreshSeriesOfRetries) {
  cycle_->request();
  platform_.contentBlocker.completeReload("error");
  platform_.contentBlocker.completeReload("error");
  cycle_->request();  // waits for the third attempt
  platform_.contentBlocker.completeReload("error");
  // The third failure starts reload 4 for the waiting request: the failures go back to 0, but the
  // last error stays until a reload succeeds.
  EXPECT_EQ(state(), (ReloadCycle::State{true, 0, 0, std::string("error")}));
  // Four attempts for the waiting request, not the one left of the first series.
  for (int i = 0; i < 4; ++i) platform_.contentBlocker.completeReload("error");
  // Three reloads of the first series and four for the waiting request make 7; counting on in the
  // first series would have ended at 4.
  EXPECT_EQ(reloads(), 7u);
  EXPECT_FALSE(state().reloading);
}

TEST_F(ReloadCycleTest, AReloadCompletingAfterItsOwnerIsGoneStillEndsTheCycle) {
  cycle_->request();
  cycle_->request();
  std::weak_ptr<ReloadCycle> gone = cycle_;
  cycle_.reset();
  EXPECT_FALSE(gone.expired()) << "a reload in flight keeps the cycle alive";
  // This completion starts the reload for the second request, which keeps the cycle alive once
  // more; the next one leaves nothing waiting and lets it go.
  platform_.contentBlocker.completeReload();
  platform_.contentBlocker.completeReload();
  EXPECT_TRUE(gone.expired());
  EXPECT_EQ(reloads(), 2u);
}

}  // namespace
}  // namespace vantrel
