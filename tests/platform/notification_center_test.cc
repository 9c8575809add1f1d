/*
 * Checks that a notification reaches the observers of its name, and that an observer may remove
 * itself and others while a delivery is under way.
 */
#include "platform/notification_center.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel {
namespace {

TEST(NotificationCenterTest, DeliversByNameAndObserverMayRemoveItselfOrOthers) {
  NotificationCenter center;
  std::vector<std::string> seen;
  int first = 0, second = 0, third = 0;
  center.addObserver(&first, "A", [&] {
    seen.push_back("first");
    center.removeObserver(&first);
    center.removeObserver(&second);
  });
  center.addObserver(&second, "A", [&] { seen.push_back("second"); });
  center.addObserver(&third, "B", [&] { seen.push_back("third"); });

  // The first handler removes second before its turn, and the repeated post finds nobody left for
  // A.
  center.post("A");
  center.post("A");
  center.post("B");
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "third"}));
}

}  // namespace
}  // namespace vantrel
