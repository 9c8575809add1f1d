#pragma once

#include <string>

namespace vantrel {

// The settings fixed when the application is built (read from the bundle's configuration file,
// each overridable for a run). The payload key and the signature salt are secrets: never print
// or log them.
struct AppConfig {
  std::string bundleIdentifier;
  std::string serverHost;     // host, or host:port
  std::string payloadKey;     // 16 ASCII characters
  std::string signatureSalt;  // 9 ASCII characters
  std::string storeHost;
  std::string storeIdentifier;  // decimal digits
  std::string supportMail;

  // "group." followed by the bundle identifier.
  std::string applicationGroup() const { return "group." + bundleIdentifier; }
  // The bundle identifier followed by ".contentblocker".
  std::string contentBlockerIdentifier() const { return bundleIdentifier + ".contentblocker"; }
};

}  // namespace vantrel
