#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/app_config.h"
#include "platform/host/curl_https_client.h"

namespace vantrel {

// The device the host pretends to be.
struct SimulatedDevice {
  // The machine identifier; empty means the machine field of uname().
  std::string machine;
  std::string systemVersion;
  double screenWidth = 0;
  // The user's preferred languages, most preferred first; never empty.
  std::vector<std::string> languages;
};

// Failures of the host's tunnel manager, to try the failure paths (VANTREL_TUNNEL_FAULT).
enum class TunnelFault {
  None,
  // Loading the saved configurations fails.
  Load,
  // Saving a configuration fails.
  Save,
  // The next status report reads Invalid.
  Invalid,
  // The next status report reads Reasserting.
  Reasserting,
};

// Everything the host is configured with for one run: the settings of resources/Config.plist
// with the environment's overrides applied, checked.
struct HostSettings {
  AppConfig config;
  // Everything the application writes goes under this directory; it exists and is writable.
  std::filesystem::path dataRoot;
  // The resources directory (Config.plist, Info.plist, string tables, ...).
  std::filesystem::path resources;
  // A CA certificate file trusted in addition to the system's.
  std::optional<std::filesystem::path> extraCaFile;
  // The longest reply body a request accepts.
  std::size_t maxReplyBytes = TransferLimits{}.maxReplyBytes;
  SimulatedDevice device;
  // Whether the mail composer can send (VANTREL_CAN_SEND_MAIL); nothing: whether the desktop
  // has a handler for mailto addresses.
  std::optional<bool> canSendMail;
  TunnelFault tunnelFault = TunnelFault::None;
};

// The value of an environment variable, nothing when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;
EnvironmentLookup processEnvironment();

// Loads the settings: the resources directory (VANTREL_RESOURCES, else the source tree's), its
// Config.plist, the overrides VANTREL_BUNDLE_ID, VANTREL_SERVER_HOST, VANTREL_PAYLOAD_KEY,
// VANTREL_SIGN_SALT, VANTREL_CA_FILE, VANTREL_MAX_REPLY_BYTES (a positive number of bytes),
// VANTREL_MACHINE, VANTREL_SYSTEM_VERSION, VANTREL_SCREEN_WIDTH, VANTREL_LANGUAGES
// (comma-separated; else from the locale), VANTREL_CAN_SEND_MAIL (0 or 1),
// VANTREL_TUNNEL_FAULT (load, save, invalid or reasserting; empty: none) and the data
// root (VANTREL_DATA_ROOT, else $XDG_DATA_HOME/vantrel, else ~/.local/share/vantrel), which is
// created when missing. Nothing, and a one-line reason in `error`, when a setting is missing or
// malformed or the data root cannot be created or written. The reason never contains the payload
// key or the signature salt.
std::optional<HostSettings> loadHostSettings(const EnvironmentLookup& environment,
                                             std::string& error);

// The preferred languages of the locale: $LANGUAGE (a colon-separated list), else the first set
// of $LC_ALL, $LC_MESSAGES and $LANG, each turned into a language tag (zh_CN.UTF-8 is
// "zh-Hans-CN", en_GB is "en-GB", pt is "pt"); ["en"] when none gives one.
std::vector<std::string> preferredLanguagesFromLocale(const EnvironmentLookup& environment);

// The language tag of a locale name, or "" for "C", "POSIX" and names that are not locales.
std::string languageTagOfLocale(const std::string& locale);

}  // namespace vantrel
