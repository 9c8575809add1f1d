/*
 * Formats an announcement and parses it back to the same ports and path, then checks that
 * malformed lines parse to nothing.
 */
#include "platform/host/devserver_announcement.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(DevserverAnnouncementTest, ReadsWhatTheServerWritesAndNothingElse) {
  const DevserverAnnouncement written{8443, 8080, "/tmp/state dir/ca.pem"};
  const std::optional<DevserverAnnouncement> read = parseAnnouncement(formatAnnouncement(written));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->httpsPort, 8443);
  EXPECT_EQ(read->httpPort, 8080);
  EXPECT_EQ(read->caFile, written.caFile);  // a path with a space reaches the end of the line

  // From the third line on, each breaks one rule: no ca field, port 0, a port above 65535, a
  // letter inside a port, an empty path.
  const char* rejected[] = {
      "",
      "error: cannot bind",
      "listening https=8443 http=8080",
      "listening https=0 http=8080 ca=/ca.pem",
      "listening https=99999 http=8080 ca=/ca.pem",
      "listening https=84x3 http=8080 ca=/ca.pem",
      "listening https=8443 http=8080 ca=",
  };
  for (const char* line : rejected) EXPECT_FALSE(parseAnnouncement(line)) << line;
}

}  // namespace
}  // namespace vantrel
