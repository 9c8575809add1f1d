/*
 * Prints a snapshot of the tunnel from three sources: the host's tunnel manager for status and
 * connection date, the group store for the domain list, and the filter's status file for port and
 * counters. Nothing is started or changed by the printing itself, and a missing source shows as
 * "none", zero or "not running".
 */
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>

#include "command_line_platform.h"
#include "commands.h"
#include "platform/host/filter_status.h"
#include "store/data_manager.h"
#include "store/settings_keys.h"

namespace vantrel::app {

namespace {

// "2027-01-15T08:00:00Z": the whole seconds of the date, in UTC.
std::string iso8601(const Date& date) {
  // Floor rounds towards the past on both sides of 1970: -0.5 becomes -1, where a plain cast would
  // give 0.
  const auto seconds = static_cast<std::time_t>(std::floor(date.secondsSince1970));
  std::tm utc{};
  // Fails when the year does not fit in std::tm.
  if (!::gmtime_r(&seconds, &utc)) return "-";
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

int printStatus() {
  std::unique_ptr<CommandLinePlatform> host = CommandLinePlatform::create();
  if (!host) return 1;
  const std::optional<HostTunnelManager::TunnelState> tunnel =
      host->platform().hostTunnelManager().firstTunnel();
  std::printf("status: %s\n", tunnel ? vpnStatusName(tunnel->status) : "none");
  if (tunnel && tunnel->status == VpnStatus::Connected && tunnel->connectedDate)
    std::printf("connected-since: %s\n", iso8601(*tunnel->connectedDate).c_str());
  // The list the tunnel's provider reads from the group store.
  const Value domains = DataManager::getGroupDataWithKey(keys::kAdsList);
  // A stored value that is not an array, as when no list was saved, counts as 0 domains.
  std::printf("domains: %zu\n", domains.isArray() ? domains.asArray()->size() : std::size_t{0});
  // The provider's DNS filter, as its status file tells while it runs.
  const std::optional<FilterStatus> filter =
      readFilterStatus(filterStatusFile(host->platform().settings().dataRoot));
  if (filter && filter->port > 0)
    std::printf("filter: 127.0.0.1:%d\n", filter->port);
  else
    std::printf("filter: not running\n");
  // Counters in a status file without a usable port are not shown; both lines then print 0.
  const bool listening = filter && filter->port > 0;
  std::printf("queries: %llu\nblocked: %llu\n",
              static_cast<unsigned long long>(listening ? filter->queries : 0),
              static_cast<unsigned long long>(listening ? filter->blocked : 0));
  return 0;
}

int runTunnel(const Arguments& arguments) {
  if (arguments.size() != 1 || arguments[0] != "status") {
    std::fputs("usage: vantrel tunnel status\n", stderr);
    return 2;
  }
  return printStatus();
}

const bool registered = registerCommand(
    {"tunnel",
     "status: the tunnel's status, since when it is connected, its domain count, its filter",
     &runTunnel});

}  // namespace

}  // namespace vantrel::app
