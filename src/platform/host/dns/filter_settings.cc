/*
 * Turns environment settings and the text of a resolv.conf into the filter's options. Each setting
 * that is present is checked and written over its default, and the first bad one ends the reading
 * with its reason in `error`. The port is read before the upstreams, because recognising the
 * filter among them needs its final value.
 */
#include "platform/host/dns/filter_settings.h"

#include <charconv>
#include <cmath>

namespace vantrel {

namespace {

// Treats a variable set to the empty string like an unset one, so that the default applies.
std::optional<std::string> nonEmpty(const EnvironmentLookup& environment, const char* name) {
  std::optional<std::string> value = environment(name);
  if (value && value->empty()) value.reset();
  return value;
}

}  // namespace

std::optional<DnsFilterOptions> filterOptionsFrom(const EnvironmentLookup& environment,
                                                  std::string_view resolvConf, std::string& error) {
  DnsFilterOptions options;
  if (const std::optional<std::string> port = nonEmpty(environment, "VANTREL_DNS_PORT")) {
    int value = -1;
    const auto [end, problem] = std::from_chars(port->data(), port->data() + port->size(), value);
    // The end check refuses trailing characters, as in "53x", which from_chars would otherwise
    // read as 53.
    if (problem != std::errc() || end != port->data() + port->size() || value < 0 ||
        value > 65535) {
      error = "VANTREL_DNS_PORT is not a port number: \"" + *port + "\"";
      return std::nullopt;
    }
    options.port = value;
  }
  if (const std::optional<std::string> mode = nonEmpty(environment, "VANTREL_DNS_BLOCK_ANSWER")) {
    if (*mode == "nxdomain") {
      options.blockAnswer = BlockAnswer::NxDomain;
    } else if (*mode == "zero") {
      options.blockAnswer = BlockAnswer::Zero;
    } else {
      error = "VANTREL_DNS_BLOCK_ANSWER is neither nxdomain nor zero: \"" + *mode + "\"";
      return std::nullopt;
    }
  }
  if (const std::optional<std::string> timeout =
          nonEmpty(environment, "VANTREL_DNS_UPSTREAM_TIMEOUT")) {
    double seconds = 0;
    const auto [end, problem] =
        std::from_chars(timeout->data(), timeout->data() + timeout->size(), seconds);
    // from_chars also reads "nan" and "inf". Both range comparisons are false for a NaN, so only
    // isfinite() refuses it.
    if (problem != std::errc() || end != timeout->data() + timeout->size() ||
        !std::isfinite(seconds) || seconds <= 0 || seconds > 60) {
      error = "VANTREL_DNS_UPSTREAM_TIMEOUT is not a number of seconds (up to 60): \"" + *timeout +
              "\"";
      return std::nullopt;
    }
    options.upstreamTimeoutSeconds = seconds;
  }
  if (const std::optional<std::string> named = nonEmpty(environment, "VANTREL_DNS_UPSTREAM")) {
    std::optional<std::vector<Upstream>> upstreams = parseUpstreamSetting(*named, error);
    if (!upstreams) {
      error = "VANTREL_DNS_UPSTREAM: " + error;
      return std::nullopt;
    }
    for (const Upstream& upstream : *upstreams) {
      if (options.port != 0 && isFilterItself(upstream, options.port)) {
        error = "VANTREL_DNS_UPSTREAM names the filter itself (" + upstream.text() + ")";
        return std::nullopt;
      }
    }
    options.upstreams = std::move(*upstreams);
  } else {
    // The system's resolvers; the filter itself among them (when the system points at it on
    // port 53) would only ask itself.
    for (const Upstream& upstream : resolvConfUpstreams(resolvConf))
      if (!isFilterItself(upstream, options.port)) options.upstreams.push_back(upstream);
    if (options.upstreams.empty()) {
      error =
          "no upstream resolver: /etc/resolv.conf names none but the filter itself "
          "(set VANTREL_DNS_UPSTREAM)";
      return std::nullopt;
    }
  }
  return options;
}

}  // namespace vantrel
