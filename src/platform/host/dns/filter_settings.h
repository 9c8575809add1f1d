#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/host/dns/dns_filter.h"
#include "platform/host/settings.h"

namespace vantrel {

// The filter's options from its settings:
//   VANTREL_DNS_PORT              the port on 127.0.0.1, UDP and TCP (default 5354; 0: any free
//   one) VANTREL_DNS_BLOCK_ANSWER      nxdomain (default) or zero VANTREL_DNS_UPSTREAM
//   comma-separated host:port list (default: the nameserver lines of
//                                 `resolvConf`, without the filter itself)
//   VANTREL_DNS_UPSTREAM_TIMEOUT  seconds one upstream has to answer (default 2)
// Nothing, with a one-line reason in `error`, when one is malformed, when the setting names the
// filter itself as upstream, or when no upstream is left.
std::optional<DnsFilterOptions> filterOptionsFrom(const EnvironmentLookup& environment,
                                                  std::string_view resolvConf, std::string& error);

}  // namespace vantrel
