#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vantrel::bench {

// JSON texts of server replies whose body (Base64 lines of the cipher text) comes to about
// `bodyBytes`: Base64 makes 4 characters of 3 bytes, and a CR LF follows every 64 characters.
inline std::size_t jsonBytesForBody(std::size_t bodyBytes) {
  return bodyBytes * 3 / 4 * 64 / 66;
}

// The rules of the corpus lists (one per line there), or generated ones of the same shape.
inline std::vector<std::string> corpusRules() {
  std::vector<std::string> rules;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(VANTREL_CORPUS, error)) {
    if (entry.path().extension() != ".json") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == ',') line.pop_back();
      if (line.size() > 2 && line.front() == '{') rules.push_back(std::move(line));
    }
  }
  for (int i = 0; rules.empty() && i < 5000; ++i)
    rules.push_back(
        R"({"action":{"type":"block"},"trigger":{"url-filter":"^https?://([^/]+\\.)?ads)" +
        std::to_string(i) + R"(\\.example\\.com/","load-type":["third-party"]}})");
  return rules;
}

// A "listAafari" reply whose seven category lists take the corpus rules round robin.
inline std::string rulesReply(std::size_t bodyBytes) {
  const std::vector<std::string> rules = corpusRules();
  const char* members[] = {"ads", "privacy", "image", "font", "popUps", "cookies", "sexWeb"};
  std::vector<std::string> lists(std::size(members));
  const std::size_t jsonBytes = jsonBytesForBody(bodyBytes);
  std::size_t total = 0;
  for (std::size_t i = 0; total < jsonBytes; ++i) {
    const std::string& rule = rules[i % rules.size()];
    std::string& list = lists[i % lists.size()];
    list += list.empty() ? "[" : ",";
    list += rule;
    total += rule.size() + 1;
  }
  std::string json = R"({"success":true,"ver":7)";
  for (std::size_t i = 0; i < lists.size(); ++i)
    json += std::string(",\"") + members[i] + "\":" + (lists[i].empty() ? "[" : lists[i]) + "]";
  return json + "}";
}

// A "listAds" reply: one long list of host names.
inline std::string stringListReply(std::size_t bodyBytes) {
  const std::size_t jsonBytes = jsonBytesForBody(bodyBytes);
  std::string json = R"({"success":true,"ver":7,"list":[)";
  json.reserve(jsonBytes + 64);
  for (std::size_t i = 0; json.size() < jsonBytes; ++i)
    json += (i ? ",\"ads" : "\"ads") + std::to_string(i % 9973) + ".tracker" +
            std::to_string(i % 89) + ".example.com\"";
  return json + "]}";
}

// A reply whose list holds small objects within objects, the costliest shape per byte.
inline std::string nestedObjectsReply(std::size_t bodyBytes) {
  const std::size_t jsonBytes = jsonBytesForBody(bodyBytes);
  std::string json = R"({"success":true,"ver":7,"list":[)";
  json.reserve(jsonBytes + 64);
  for (std::size_t i = 0; json.size() < jsonBytes; ++i)
    json += std::string(i ? "," : "") + R"({"id":)" + std::to_string(i) +
            R"(,"on":true,"meta":{"kind":"ad","rank":{"a":1,"b":2.5}}})";
  return json + "]}";
}

}  // namespace vantrel::bench
