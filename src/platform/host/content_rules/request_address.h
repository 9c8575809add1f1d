#pragma once

#include <string>
#include <string_view>

namespace vantrel {

// An address as the browser hands it to content blockers: scheme and host in lower case, an empty
// path as "/". Addresses without "//" after their scheme (about:blank, data:) stay as they are
// and have no host.
struct RequestAddress {
  std::string text;  // the whole address, in that form
  std::string scheme;
  std::string host;
  int port = -1;  // the explicit or the scheme's default port; -1 when unknown

  static RequestAddress parse(std::string_view address);
  // The same into `into`, reusing its memory: no allocation once its texts are long enough.
  // `address` must not point into `into`.
  static void parse(std::string_view address, RequestAddress& into);
  // Same scheme, host and port: the format's first party.
  bool sameOrigin(const RequestAddress& other) const {
    return scheme == other.scheme && host == other.host && port == other.port;
  }
  // Whether the port was written and is not the scheme's default.
  bool explicitPort = false;
};

}  // namespace vantrel
