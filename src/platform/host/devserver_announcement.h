#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// The one line the reference server prints once it listens,
//   listening https=PORT http=PORT ca=PATH
// written by the server and read by whoever started it (the application window, the tests).
struct DevserverAnnouncement {
  int httpsPort = 0;
  int httpPort = 0;
  std::filesystem::path caFile;
};

inline std::string formatAnnouncement(const DevserverAnnouncement& announcement) {
  return "listening https=" + std::to_string(announcement.httpsPort) +
         " http=" + std::to_string(announcement.httpPort) + " ca=" + announcement.caFile.string();
}

// Nothing unless the line is an announcement with two ports and a CA path.
inline std::optional<DevserverAnnouncement> parseAnnouncement(std::string_view line) {
  constexpr std::string_view kStart = "listening";
  if (line.substr(0, kStart.size()) != kStart) return std::nullopt;
  auto field = [&](std::string_view name, bool toEnd) -> std::string_view {
    const std::string key = " " + std::string(name) + "=";
    std::size_t at = line.find(key);
    if (at == std::string_view::npos) return {};
    at += key.size();
    return toEnd ? line.substr(at) : line.substr(at, line.find(' ', at) - at);
  };
  auto port = [](std::string_view text) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != text.npos)
      return 0;
    const int value = std::stoi(std::string(text));
    return value <= 65535 ? value : 0;
  };
  DevserverAnnouncement announcement{port(field("https", false)), port(field("http", false)),
                                     std::filesystem::path(field("ca", true))};
  if (announcement.httpsPort <= 0 || announcement.httpPort <= 0 || announcement.caFile.empty())
    return std::nullopt;
  return announcement;
}

}  // namespace vantrel
