/*
 * Splits an address into scheme, host and port and rebuilds its text in the browser's form. The
 * parse that returns a value wraps the one that fills an existing object, and that one has three
 * ways out: no "//" after the scheme keeps the text untouched, an address already in form is
 * copied piece by piece, and the rest is taken apart and written anew. The fields are reset before
 * the first exit, so a reused object carries nothing over.
 */
#include "platform/host/content_rules/request_address.h"

#include <array>
#include <cstdint>
#include <cstdio>

namespace vantrel {

namespace {

bool isUpper(char c) {
  return c >= 'A' && c <= 'Z';
}

void assignLowered(std::string& out, std::string_view text) {
  out.assign(text);
  for (char& c : out)
    if (isUpper(c)) c = static_cast<char>(c - 'A' + 'a');
}

// What a character of an authority tells: that the authority ends before it, or that the
// address is not in the browser's form (an upper-case letter, a user's or a port's separator).
constexpr std::uint8_t kEndsAuthority = 1, kOutOfForm = 2;
// Built at compile time and indexed by unsigned char, because a plain char may be negative. Bytes
// from 128 up have kind 0 and pass through unchanged.
constexpr auto kAuthorityKinds = [] {
  std::array<std::uint8_t, 256> kinds{};
  for (char c : {'/', '?', '#'}) kinds[static_cast<unsigned char>(c)] = kEndsAuthority;
  for (char c = 'A'; c <= 'Z'; ++c) kinds[static_cast<unsigned char>(c)] = kOutOfForm;
  kinds['@'] = kinds[':'] = kOutOfForm;
  return kinds;
}();

// The comparison is exact, so callers pass a scheme already in lower case; "HTTP" would give -1.
int defaultPort(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return -1;
}

}  // namespace

RequestAddress RequestAddress::parse(std::string_view address) {
  RequestAddress parsed;
  parse(address, parsed);
  return parsed;
}

void RequestAddress::parse(std::string_view address, RequestAddress& parsed) {
  parsed.scheme.clear();
  parsed.host.clear();
  parsed.port = -1;
  parsed.explicitPort = false;
  const std::size_t colon = address.find(':');
  // The position after a found colon is at most the size, so substr cannot throw: "about:" yields
  // an empty piece and leaves here.
  if (colon == std::string_view::npos || colon == 0 || address.substr(colon + 1, 2) != "//") {
    parsed.text.assign(address);
    if (colon != std::string_view::npos && colon > 0)
      assignLowered(parsed.scheme, address.substr(0, colon));
    return;
  }
  const std::size_t authorityStart = colon + 3;
  // One pass finds where the authority ends and whether the address is already in the form:
  // no upper-case letter in the scheme or the authority, no user or port in it, a path.
  bool inForm = true;
  for (std::size_t i = 0; i < colon; ++i) inForm &= !isUpper(address[i]);
  std::size_t authorityEnd = authorityStart;
  for (; authorityEnd < address.size(); ++authorityEnd) {
    const std::uint8_t kind = kAuthorityKinds[static_cast<unsigned char>(address[authorityEnd])];
    if (kind & kEndsAuthority) break;
    inForm &= !(kind & kOutOfForm);
  }
  if (inForm && authorityEnd < address.size() && address[authorityEnd] == '/') {
    parsed.scheme.assign(address.substr(0, colon));
    parsed.host.assign(address.substr(authorityStart, authorityEnd - authorityStart));
    parsed.port = defaultPort(parsed.scheme);
    parsed.text.assign(address);
    return;
  }
  assignLowered(parsed.scheme, address.substr(0, colon));
  std::string_view authority = address.substr(authorityStart, authorityEnd - authorityStart);
  std::string_view userInfo;
  // The last '@' separates, so "a@b@host" gives "a@b@" and "host". The user part keeps its '@' and
  // its case for the text below.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    userInfo = authority.substr(0, at + 1);
    authority.remove_prefix(at + 1);
  }
  std::string_view hostPart = authority, portPart;
  const std::size_t bracket = authority.rfind(']');
  // A colon inside brackets belongs to an IPv6 host: "[::1]" has no port, while in "[::1]:8080"
  // the colon at 5 lies after the bracket at 4.
  if (const std::size_t portColon = authority.rfind(':');
      portColon != std::string_view::npos &&
      (bracket == std::string_view::npos || portColon > bracket)) {
    hostPart = authority.substr(0, portColon);
    portPart = authority.substr(portColon + 1);
  }
  assignLowered(parsed.host, hostPart);
  parsed.port = defaultPort(parsed.scheme);
  if (!portPart.empty()) {
    int port = 0;
    bool digits = portPart.size() <= 5;
    for (char c : portPart) {
      if (c < '0' || c > '9') digits = false;
      port = port * 10 + (c - '0');
    }
    if (digits && port != parsed.port) {
      parsed.port = port;
      parsed.explicitPort = true;
    }
    // Text that is no port stays part of the host, colon included: "a.com:x" keeps the scheme's
    // default port.
    if (!digits) assignLowered(parsed.host, authority);
  }
  parsed.text.assign(parsed.scheme);
  parsed.text += "://";
  parsed.text += userInfo;
  parsed.text += parsed.host;
  if (parsed.explicitPort) {
    // A colon, at most five digits and the terminator take 7 bytes.
    char digits[8];
    const int length = std::snprintf(digits, sizeof digits, ":%d", parsed.port);
    parsed.text.append(digits, static_cast<std::size_t>(length));
  }
  std::string_view rest = address.substr(authorityEnd);
  if (rest.empty() || rest[0] != '/') parsed.text += '/';
  parsed.text += rest;
}

}  // namespace vantrel
