/*
 * Turns text into socket addresses of resolvers and tells whether one of them is the filter
 * itself. Both sources, the comma-separated setting and resolv.conf, end in upstreamOf(), which
 * takes numeric addresses only, so nothing here looks a name up. The setting is strict, one bad
 * entry refusing the whole list, while unusable resolv.conf lines are passed over.
 */
#include "platform/host/dns/upstreams.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

namespace vantrel {

namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// A colon in `host` decides for IPv6. `length` is the size of the family's own structure, not of
// the larger storage it is copied into, as socket calls expect.
std::optional<Upstream> upstreamOf(std::string_view host, int port) {
  Upstream upstream;
  // inet_pton() needs a terminated string, which a view into a longer text is not.
  const std::string address(host);
  if (host.find(':') == std::string_view::npos) {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, address.c_str(), &v4.sin_addr) != 1) return std::nullopt;
    std::memcpy(&upstream.address, &v4, sizeof v4);
    upstream.length = sizeof v4;
  } else {
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET6, address.c_str(), &v6.sin6_addr) != 1) return std::nullopt;
    std::memcpy(&upstream.address, &v6, sizeof v6);
    upstream.length = sizeof v6;
  }
  return upstream;
}

std::optional<int> portOf(std::string_view text) {
  int port = 0;
  const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (problem != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535)
    return std::nullopt;
  return port;
}

// `entry` must not be empty, since its first character is read; parseUpstreamSetting() sees to
// that.
std::optional<Upstream> parseEntry(std::string_view entry) {
  std::string_view host = entry;
  std::string_view port = "53";
  if (entry.front() == '[') {
    const std::size_t close = entry.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // In "[::1]:5353" the bracket closes at index 4, so the host is the 3 characters "::1" and the
    // rest is ":5353".
    host = entry.substr(1, close - 1);
    const std::string_view rest = entry.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
    }
    if (host.find(':') == std::string_view::npos) return std::nullopt;
  } else if (const std::size_t colon = entry.find(':'); colon != std::string_view::npos) {
    // An IPv6 address without brackets fails here: "2001:db8::1" splits into the host "2001" and
    // the port "db8::1", which portOf() refuses.
    host = entry.substr(0, colon);
    port = entry.substr(colon + 1);
  }
  const std::optional<int> number = portOf(port);
  if (!number) return std::nullopt;
  return upstreamOf(host, *number);
}

}  // namespace

std::string Upstream::text() const {
  char host[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
    ::inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(v4->sin_port));
  }
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
  ::inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
  std::string text = "[";
  text.append(host).append("]:").append(std::to_string(ntohs(v6->sin6_port)));
  return text;
}

std::optional<std::vector<Upstream>> parseUpstreamSetting(std::string_view setting,
                                                          std::string& error) {
  std::vector<Upstream> upstreams;
  while (true) {
    const std::size_t comma = setting.find(',');
    const std::string_view entry = trimmed(setting.substr(0, comma));
    // An empty setting, a doubled comma and a trailing comma each give an empty entry, which is
    // refused.
    const std::optional<Upstream> upstream = entry.empty() ? std::nullopt : parseEntry(entry);
    if (!upstream) {
      error.assign(1, '"').append(entry).append(
          "\" is not an upstream resolver (ADDRESS:PORT, or [IPV6-ADDRESS]:PORT)");
      return std::nullopt;
    }
    upstreams.push_back(*upstream);
    if (comma == std::string_view::npos) break;
    setting.remove_prefix(comma + 1);
  }
  return upstreams;
}

std::vector<Upstream> resolvConfUpstreams(std::string_view text) {
  std::vector<Upstream> upstreams;
  constexpr std::string_view kKeyword = "nameserver";
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = trimmed(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.substr(0, kKeyword.size()) != kKeyword) continue;
    line.remove_prefix(kKeyword.size());
    // A blank has to follow the keyword, so that "nameservers" does not count.
    if (line.empty() || (line.front() != ' ' && line.front() != '\t')) continue;
    line = trimmed(line);
    line = line.substr(0, line.find_first_of(" \t#;"));
    if (line.find('%') != std::string_view::npos) continue;
    if (std::optional<Upstream> upstream = upstreamOf(line, 53)) upstreams.push_back(*upstream);
  }
  return upstreams;
}

bool isFilterItself(const Upstream& upstream, int port) {
  if (upstream.address.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&upstream.address);
    const std::uint32_t address = ntohl(v4->sin_addr.s_addr);
    return ntohs(v4->sin_port) == port && (address == INADDR_LOOPBACK || address == INADDR_ANY);
  }
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&upstream.address);
  // "::ffff:127.0.0.1" reaches the IPv4 loopback socket too.
  const in6_addr& a = v6->sin6_addr;
  const bool mappedLoopback = IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127 &&
                              a.s6_addr[13] == 0 && a.s6_addr[14] == 0 && a.s6_addr[15] == 1;
  return ntohs(v6->sin6_port) == port && mappedLoopback;
}

}  // namespace vantrel
