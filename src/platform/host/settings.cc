/*
 * Builds the host's settings from Config.plist and environment variables, with a variable taking
 * precedence over the file. loadHostSettings finds and parses the file, then passes its dictionary
 * to a SettingsReader, which checks each value and remembers the first failure. Settings that come
 * from the environment alone follow, each with its own check. The data root comes last, because it
 * is created and tested on disk. A failure returns no settings and leaves a message for the user
 * in the error text.
 */
#include "platform/host/settings.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/host/host_files.h"
#include "platform/host/plist_value.h"

namespace vantrel {

namespace {

constexpr const char* kConfigFile = "Config.plist";

bool isHostName(const std::string& text) {
  if (text.empty() || text.size() > 253) return false;
  for (char c : text)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
  return true;
}

bool isPort(const std::string& text) {
  // Five digits at most keep atoi far from overflow. "0" and "70000" get past this and fail the
  // range below.
  if (text.empty() || text.size() > 5) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  int port = std::atoi(text.c_str());
  return port >= 1 && port <= 65535;
}

// "host", "host:port", "[v6address]" or "[v6address]:port".
bool isHostAndPort(const std::string& text) {
  std::string host = text;
  std::string port;
  if (!text.empty() && text.front() == '[') {
    std::size_t close = text.find(']');
    // Position 1 means "[]", an address with nothing in it.
    if (close == std::string::npos || close == 1) return false;
    for (char c : text.substr(1, close - 1))
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
    // For "[::1]:8080" the bracket closes at 4, the address is "::1" and the rest is ":8080". A
    // lone ":" fails because isPort refuses an empty text.
    std::string rest = text.substr(close + 1);
    if (rest.empty()) return true;
    return rest.front() == ':' && isPort(rest.substr(1));
  }
  // Splits at the last colon. An address such as "::1" without brackets leaves ":" as the host,
  // which isHostName refuses, so v6 addresses need the brackets.
  std::size_t colon = text.rfind(':');
  if (colon != std::string::npos) {
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (!isPort(port)) return false;
  }
  return isHostName(host);
}

bool isPrintableAscii(const std::string& text, std::size_t length) {
  // The length must match exactly. Spaces are allowed, and bytes outside ASCII fail whether char
  // is signed or not.
  if (text.size() != length) return false;
  for (char c : text)
    if (c < 0x20 || c > 0x7e) return false;
  return true;
}

bool isDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

bool isBundleIdentifier(const std::string& text) {
  if (!isPlainFileName(text) || text.size() > 255) return false;
  for (char c : text)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
  return true;
}

bool isMailAddress(const std::string& text) {
  std::size_t at = text.find('@');
  // Needs at least one character on each side of the first '@': "@b" and "a@" are both refused.
  if (at == std::string::npos || at == 0 || at + 1 == text.size()) return false;
  for (char c : text)
    if (c <= 0x20 || c > 0x7e) return false;
  return true;
}

bool isSystemVersion(const std::string& text) {
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A dot is accepted when no second dot follows, so "11.4" passes and "11..4" fails. Reading i
    // + 1 stays inside the text because the last character is known not to be a dot.
    if (text[i] == '.' && text[i + 1] != '.') continue;
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

bool isMachineIdentifier(const std::string& text) {
  // Empty is refused here although the setting may be empty; SettingsReader::text lets an empty
  // optional value through before asking.
  if (text.empty() || text.size() > 64) return false;
  for (char c : text)
    if (c <= 0x20 || c > 0x7e) return false;
  return true;
}

bool isLanguageTag(const std::string& text) {
  if (text.empty() || text.size() > 35) return false;
  for (char c : text)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  return true;
}

// Strips spaces and tabs at both ends. A text of nothing else gives "".
std::string trim(const std::string& text) {
  std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  std::size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

// Keeps empty parts: "en,,fr" gives three, and an empty text gives one empty part. Callers skip
// the empty ones themselves.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// Treats a variable set to nothing as unset. SettingsReader::text doesn't go through this, because
// there an empty value has a meaning.
std::optional<std::string> nonEmpty(const EnvironmentLookup& environment, const char* name) {
  std::optional<std::string> value = environment(name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

// Reads the settings one by one; the first failure wins and stops the rest.
class SettingsReader {
 public:
  // Keeps references, so the dictionary, the lookup and the error text must outlive the reader.
  // The error must start empty, since failed() takes any text in it as a failure.
  SettingsReader(const ValueDictionary& config, const EnvironmentLookup& environment, std::string& error)
      : config_(config), environment_(environment), error_(error) {}

  bool failed() const { return !error_.empty(); }

  // A text from Config.plist under `key`, or from `variable` when that is set. `secret` keeps the
  // value out of the message; `optional` lets it be absent (read as "").
  std::string text(const char* key, const char* variable, bool (*valid)(const std::string&),
                   const char* form, bool optional = false) {
    // After a failure later calls do nothing, so the caller can read all settings in a row and
    // check once, and the first message survives.
    if (failed()) return "";
    std::string value;
    std::string source;
    // A variable that is set but empty still wins over the file. That is how an optional setting
    // such as the server host can be blanked without editing Config.plist; for a required one the
    // empty text goes to the check.
    if (std::optional<std::string> overridden = environment_(variable)) {
      value = *overridden;
      source = variable;
    } else {
      source = std::string(kConfigFile) + " " + key;
      auto it = config_.find(key);
      if (it == config_.end()) {
        if (optional) return "";
        error_ = std::string(kConfigFile) + " has no " + key + " (" + form + ")";
        return "";
      }
      if (!it->second.isString()) {
        error_ = source + " must be a string (" + form + ")";
        return "";
      }
      value = *it->second.asString();
    }
    // The message names the source and the expected form but not the value, so a payload key or
    // salt doesn't end up in it.
    if (!(optional && value.empty()) && !valid(value)) error_ = source + " must be " + form;
    return value;
  }

  // A number from `lowest` to `highest`.
  double number(const char* key, const char* variable, const char* form, double lowest,
                double highest) {
    if (failed()) return 0;
    double value = 0;
    std::string source;
    // Unlike in text(), an empty variable counts as unset, and the file's number is used.
    if (std::optional<std::string> overridden = nonEmpty(environment_, variable)) {
      source = variable;
      const char* end = overridden->data() + overridden->size();
      auto [rest, status] = std::from_chars(overridden->data(), end, value);
      // The whole text has to be a number: "320pt" stops at the "p" and becomes NAN, which the
      // range check refuses.
      if (status != std::errc() || rest != end) value = NAN;
    } else {
      source = std::string(kConfigFile) + " " + key;
      // A missing key is read as a null value, so absent and null give the same message.
      const Value& configured = config_.count(key) ? config_.find(key)->second : Value();
      if (configured.isNull()) {
        error_ = std::string(kConfigFile) + " has no " + key + " (" + form + ")";
        return 0;
      }
      // A number written as a string in the file isn't converted; it becomes NAN and fails the
      // range check.
      value = configured.isInteger() || configured.isReal() ? configured.doubleValue() : NAN;
    }
    // Written as a negated "in range" because comparisons with NAN are false. Testing for "below
    // or above" would let NAN through.
    if (!(value >= lowest && value <= highest)) error_ = source + " must be " + form;
    return value;
  }

 private:
  const ValueDictionary& config_;
  const EnvironmentLookup& environment_;
  std::string& error_;
};

// With XDG_DATA_HOME=/data this gives /data/vantrel, otherwise .local/share/vantrel under the home
// directory. No value means that no home could be found.
std::optional<std::filesystem::path> defaultDataRoot(const EnvironmentLookup& environment) {
  if (std::optional<std::string> xdg = nonEmpty(environment, "XDG_DATA_HOME")) {
    // The XDG rules ignore a relative path here.
    if (std::filesystem::path(*xdg).is_absolute()) return std::filesystem::path(*xdg) / "vantrel";
  }
  std::optional<std::string> home = nonEmpty(environment, "HOME");
  if (!home) {
    // Without HOME the user database is asked; it may have no entry for the user, or an empty
    // directory.
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir)
      home = entry->pw_dir;
  }
  if (!home) return std::nullopt;
  return std::filesystem::path(*home) / ".local" / "share" / "vantrel";
}

// Creates the data root when missing and proves it writable by creating a file in it.
bool prepareDataRoot(const std::filesystem::path& dataRoot, std::string& error) {
  if (!createDirectories(dataRoot)) {
    error = "cannot create the data root " + dataRoot.string() + ": " + std::strerror(errno);
    return false;
  }
  std::string probe = (dataRoot / ".write-test-XXXXXX").string();
  // mkstemp replaces the X's in place, so it needs the writable buffer, and probe then holds the
  // real name for the unlink. The unique name keeps it from hitting an existing file.
  int fd = ::mkstemp(probe.data());
  if (fd < 0) {
    error = "cannot write in the data root " + dataRoot.string() + ": " + std::strerror(errno);
    return false;
  }
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

}  // namespace

// Unset gives no value and set-but-empty gives "", a difference that SettingsReader::text relies
// on. The text is copied because a later change of the environment may invalidate what getenv
// returned.
EnvironmentLookup processEnvironment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  };
}

// Turns a locale name into a language tag: "en_US.UTF-8" becomes "en-US". An empty result means
// that the name gives no usable language.
std::string languageTagOfLocale(const std::string& locale) {
  std::string name = locale.substr(0, locale.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return "";
  std::size_t underscore = name.find('_');
  std::string language = name.substr(0, underscore);
  std::string region = underscore == std::string::npos ? "" : name.substr(underscore + 1);
  // Lowercasing comes before the comparison with "zh", so "ZH_CN" is recognised too. The region
  // keeps its case.
  for (char& c : language) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (language.empty() || !isLanguageTag(language) || (!region.empty() && !isLanguageTag(region)))
    return "";
  // Chinese needs its script named: "zh_TW" becomes "zh-Hant-TW", "zh_CN" becomes "zh-Hans-CN" and
  // a bare "zh" becomes "zh-Hans".
  if (language == "zh") {
    bool traditional = region == "TW" || region == "HK" || region == "MO";
    language += traditional ? "-Hant" : "-Hans";
  }
  return region.empty() ? language : language + "-" + region;
}

std::vector<std::string> preferredLanguagesFromLocale(const EnvironmentLookup& environment) {
  std::vector<std::string> names;
  // LANGUAGE is a list in order of preference, such as "de:en", and replaces the single locale
  // when it is set.
  if (std::optional<std::string> list = nonEmpty(environment, "LANGUAGE")) {
    names = split(*list, ':');
  } else {
    // The first variable set decides, even if it yields no language: with LC_ALL=C and LANG=de_DE
    // the loop stops at "C" and the result is "en".
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      if (std::optional<std::string> locale = nonEmpty(environment, variable)) {
        names.push_back(*locale);
        break;
      }
    }
  }
  std::vector<std::string> languages;
  for (const std::string& name : names)
    if (std::string tag = languageTagOfLocale(name); !tag.empty()) languages.push_back(tag);
  // Callers can count on at least one language.
  if (languages.empty()) languages.push_back("en");
  return languages;
}

std::optional<HostSettings> loadHostSettings(const EnvironmentLookup& environment,
                                             std::string& error) {
  // The reader below takes a non-empty error as a failure, so text left by the caller would stop
  // it at once.
  error.clear();
  HostSettings settings;
  settings.resources =
      nonEmpty(environment, "VANTREL_RESOURCES").value_or(VANTREL_SOURCE_RESOURCES);
  const std::filesystem::path configPath = settings.resources / kConfigFile;
  std::string bytes;
  // A missing file gets its own message, since the usual cause is a wrong resources directory,
  // which the variable can correct.
  switch (readWholeFile(configPath, bytes)) {
    case FileRead::Missing:
      error = "no " + configPath.string() + " (set VANTREL_RESOURCES to the resources directory)";
      return std::nullopt;
    case FileRead::Failed:
      error = "cannot read " + configPath.string();
      return std::nullopt;
    case FileRead::Read:
      break;
  }
  std::optional<Value> configValue = valueFromPlistData(bytes);
  if (!configValue || !configValue->isDictionary()) {
    error = configPath.string() + " is not a property list with a dictionary at the top";
    return std::nullopt;
  }

  // The reader refers to the dictionary inside configValue, which therefore has to stay alive
  // while read is in use.
  SettingsReader read(*configValue->asDictionary(), environment, error);
  AppConfig& config = settings.config;
  config.bundleIdentifier = read.text("BundleIdentifier", "VANTREL_BUNDLE_ID", isBundleIdentifier,
                                      "a bundle identifier (letters, digits, '.' and '-')");
  // The server may carry a port and may be empty; the store host below takes a bare host name.
  config.serverHost = read.text("ServerHost", "VANTREL_SERVER_HOST", isHostAndPort,
                                "a host name or host:port, or empty", true);
  config.payloadKey = read.text(
      "PayloadKey", "VANTREL_PAYLOAD_KEY",
      [](const std::string& text) { return isPrintableAscii(text, 16); },
      "16 printable ASCII characters");
  config.signatureSalt = read.text(
      "SignatureSalt", "VANTREL_SIGN_SALT",
      [](const std::string& text) { return isPrintableAscii(text, 9); },
      "9 printable ASCII characters");
  config.storeHost = read.text("StoreHost", "VANTREL_STORE_HOST", isHostName, "a host name");
  config.storeIdentifier =
      read.text("StoreIdentifier", "VANTREL_STORE_ID", isDigits, "decimal digits");
  config.supportMail =
      read.text("SupportMail", "VANTREL_SUPPORT_MAIL", isMailAddress, "a mail address");
  settings.device.machine = read.text("SimulatedMachine", "VANTREL_MACHINE", isMachineIdentifier,
                                      "a machine identifier such as iPhone10,3, or empty", true);
  settings.device.systemVersion = read.text("SimulatedSystemVersion", "VANTREL_SYSTEM_VERSION",
                                            isSystemVersion, "a version such as 11.4");
  settings.device.screenWidth =
      read.number("SimulatedScreenWidth", "VANTREL_SCREEN_WIDTH",
                  "a phone's or tablet's width, from 320 to 1024 points", 320, 1024);
  // One check covers all the reads above, and it has to come before error is used for the settings
  // below.
  if (read.failed()) return std::nullopt;

  if (std::optional<std::string> list = nonEmpty(environment, "VANTREL_LANGUAGES")) {
    for (const std::string& part : split(*list, ',')) {
      std::string language = trim(part);
      // Stray commas are tolerated, so "zh-Hans-CN, ,en" gives two languages.
      if (language.empty()) continue;
      if (!isLanguageTag(language)) {
        error =
            "VANTREL_LANGUAGES must be language codes separated by commas, such as zh-Hans-CN,en";
        return std::nullopt;
      }
      settings.device.languages.push_back(language);
    }
  }
  // Also reached when the variable held nothing but commas and blanks; the locale then decides.
  if (settings.device.languages.empty())
    settings.device.languages = preferredLanguagesFromLocale(environment);

  if (std::optional<std::string> mail = nonEmpty(environment, "VANTREL_CAN_SEND_MAIL")) {
    // Other spellings such as "yes" are refused instead of being read as false. When the variable
    // is unset the field keeps its default.
    if (*mail != "0" && *mail != "1") {
      error = "VANTREL_CAN_SEND_MAIL must be 0 or 1";
      return std::nullopt;
    }
    settings.canSendMail = *mail == "1";
  }

  if (std::optional<std::string> fault = nonEmpty(environment, "VANTREL_TUNNEL_FAULT")) {
    static const std::pair<const char*, TunnelFault> kFaults[] = {
        {"load", TunnelFault::Load},
        {"save", TunnelFault::Save},
        {"invalid", TunnelFault::Invalid},
        {"reasserting", TunnelFault::Reasserting},
    };
    const auto known = std::find_if(std::begin(kFaults), std::end(kFaults),
                                    [&](const auto& entry) { return *fault == entry.first; });
    if (known == std::end(kFaults)) {
      error = "VANTREL_TUNNEL_FAULT must be load, save, invalid or reasserting";
      return std::nullopt;
    }
    settings.tunnelFault = known->second;
  }

  if (std::optional<std::string> caFile = nonEmpty(environment, "VANTREL_CA_FILE")) {
    std::error_code status;
    // Tested first so that a directory gets a message of its own instead of "no such file". The
    // overloads with an error code report failures without throwing.
    if (std::filesystem::is_directory(*caFile, status)) {
      error = "VANTREL_CA_FILE: " + *caFile + " is a directory, not a certificate file (PEM)";
      return std::nullopt;
    }
    if (!std::filesystem::is_regular_file(*caFile, status)) {
      error = "VANTREL_CA_FILE: no such file " + *caFile;
      return std::nullopt;
    }
    // Made absolute so that a later change of the working directory doesn't change which file is
    // meant.
    settings.extraCaFile = std::filesystem::absolute(*caFile, status);
  }

  if (std::optional<std::string> limit = nonEmpty(environment, "VANTREL_MAX_REPLY_BYTES")) {
    const char* end = limit->data() + limit->size();
    std::size_t bytes = 0;
    auto [rest, status] = std::from_chars(limit->data(), end, bytes);
    // Parsing into an unsigned type refuses a minus sign, and a number too large for it sets
    // status. "10k" fails because the "k" is left over, and zero is refused on its own.
    if (status != std::errc() || rest != end || bytes == 0) {
      error = "VANTREL_MAX_REPLY_BYTES must be a positive whole number of bytes";
      return std::nullopt;
    }
    settings.maxReplyBytes = bytes;
  }

  if (std::optional<std::string> root = nonEmpty(environment, "VANTREL_DATA_ROOT")) {
    std::error_code status;
    // A relative path is accepted here and resolved against the current directory, unlike one in
    // XDG_DATA_HOME, which defaultDataRoot ignores.
    settings.dataRoot = std::filesystem::absolute(*root, status);
  } else if (std::optional<std::filesystem::path> root = defaultDataRoot(environment)) {
    settings.dataRoot = *root;
  } else {
    error = "cannot find a data directory: set VANTREL_DATA_ROOT or HOME";
    return std::nullopt;
  }
  // Done after all other checks, so a wrong setting elsewhere doesn't leave a new directory
  // behind.
  if (!prepareDataRoot(settings.dataRoot, error)) return std::nullopt;
  return settings;
}

}  // namespace vantrel
