#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// A resolver the filter forwards to: an IPv4 or IPv6 address and a port.
struct Upstream {
  sockaddr_storage address{};
  socklen_t length = 0;

  // "192.0.2.1:53" or "[2001:db8::1]:53".
  std::string text() const;
};

// The upstreams named by a setting: a comma-separated list of `host:port` (IPv4 address, or IPv6
// address in brackets; a missing port is 53). Nothing, with the reason in `error`, when an entry
// is not of that form.
std::optional<std::vector<Upstream>> parseUpstreamSetting(std::string_view setting,
                                                          std::string& error);

// The "nameserver" lines of a resolv.conf text, in order, each on port 53 (names that are not
// numeric addresses, and IPv6 zone suffixes, are skipped).
std::vector<Upstream> resolvConfUpstreams(std::string_view text);

// Whether sending to the upstream reaches the filter itself, listening on 127.0.0.1:`port`.
bool isFilterItself(const Upstream& upstream, int port);

}  // namespace vantrel
