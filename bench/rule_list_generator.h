/*
 * Builds the JSON text of rule lists, and web addresses to try against them, out of one small
 * vocabulary, so that the addresses can hit the rules. list() calls rule() once per entry; rule()
 * draws a kind and fills its template with fragments that the helpers return already escaped for
 * JSON. Every random choice goes through pick() and advances the one engine, so the output depends
 * on the seed and on the order of all earlier calls, address() and pageAddress() included.
 */
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace vantrel::bench {

// Makes content-blocker rule lists in the mix that converted public filter lists show: mostly
// host and path blocks, element hiding limited to domains, third-party blocks with exceptions,
// rules by resource type, exceptions and cookie blocking. One compact rule per line, as such
// lists are usually published. Deterministic for a seed.
class RuleListGenerator {
 public:
  explicit RuleListGenerator(std::uint64_t seed) : random_(seed) {}

  // The comma goes before every rule but the first, so the array has no trailing one, and zero
  // rules still give a valid empty array.
  std::string list(std::size_t rules) {
    std::string text = "[\n";
    // 190 bytes a rule is an estimate that saves reallocations; the string still grows if the
    // rules come out longer.
    text.reserve(rules * 190);
    for (std::size_t i = 0; i < rules; ++i) {
      if (i) text += ",\n";
      rule(text);
    }
    text += "\n]\n";
    return text;
  }

  // An address of the kind the rules aim at: a host of the same vocabulary, a path of its words,
  // with a query now and then.
  std::string address() {
    // pick(4) is zero one time in four, so about three addresses in four are https.
    std::string out = pick(4) ? "https://" : "http://";
    if (pick(3) == 0) out += word() + ".";
    out += host();
    out += "/";
    const int segments = 1 + pick(3);
    for (int i = 0; i < segments; ++i) {
      if (i) out += "/";
      out += word();
      if (pick(2)) out += std::to_string(pick(100));
    }
    // The empty ending leaves the last segment without an extension.
    static constexpr std::string_view kEndings[] = {".js", ".png", ".gif", ".css", ".html", ""};
    out += kEndings[pick(std::size(kEndings))];
    if (pick(4) == 0) out += "?" + word() + "=" + std::to_string(pick(100000));
    return out;
  }
  // A page address: a front page of one of the hosts.
  std::string pageAddress() { return "https://" + (pick(2) ? "www." + host() : host()) + "/"; }
  // One of the format's resource types.
  std::string_view resourceType() {
    static constexpr std::string_view kTypes[] = {"document", "image", "style-sheet", "script",
                                                  "font",     "raw",   "media",       "popup"};
    return kTypes[pick(std::size(kTypes))];
  }

 private:
  void rule(std::string& out) {
    // The bounds below are cumulative percentages, so the seven kinds get 40, 26, 9, 9, 8, 5 and 3
    // in a hundred. A draw of 70 fails the tests for 40 and 66 and stops at 75, the third-party
    // block. Changing one share means shifting every bound after it.
    const int kind = pick(100);
    if (kind < 40) {
      out += R"({"trigger":{"url-filter":")" + urlFilter() + R"("},"action":{"type":"block"}})";
    } else if (kind < 66) {
      out += R"({"trigger":{"url-filter":".*","if-domain":)" + domains() +
             R"(},"action":{"type":"css-display-none","selector":")" + selector() + R"("}})";
    } else if (kind < 75) {
      out += R"({"trigger":{"url-filter":")" + urlFilter() +
             R"(","load-type":["third-party"],"unless-domain":)" + domains() +
             R"(},"action":{"type":"block"}})";
    } else if (kind < 84) {
      out += R"({"trigger":{"url-filter":")" + urlFilter() + R"(","resource-type":)" +
             resourceTypes() + R"(},"action":{"type":"block"}})";
    } else if (kind < 92) {
      out += R"({"trigger":{"url-filter":")" + urlFilter() + R"(","if-domain":)" + domains() +
             R"(,"resource-type":)" + resourceTypes() +
             R"(},"action":{"type":"ignore-previous-rules"}})";
    } else if (kind < 97) {
      out += R"({"trigger":{"url-filter":")" + urlFilter() +
             R"(","load-type":["third-party"]},"action":{"type":"block-cookies"}})";
    } else {
      out += R"({"trigger":{"url-filter":"^http://)" + host() +
             R"(/","url-filter-is-case-sensitive":true},"action":{"type":"make-https"}})";
    }
  }

  // Gives 0 to n - 1, both included, so n must be at least 1. The standard fixes the engine's
  // numbers but not the distribution's, so one seed can give different text under another standard
  // library.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  std::string word() {
    static constexpr std::string_view kWords[] = {
        "ad",     "ads",    "banner", "track",  "pixel", "promo", "sponsor", "stat",
        "metric", "beacon", "popup",  "widget", "media", "cdn",   "static",  "count",
        "tag",    "click",  "view",   "serve",  "news",  "shop",  "video",   "cloud"};
    return std::string(kWords[pick(std::size(kWords))]);
  }

  // 24 words, 5000 numbers and 7 endings make 840,000 possible hosts; nothing prevents a repeat.
  std::string host() {
    static constexpr std::string_view kTlds[] = {"com", "net", "org", "io", "de", "cn", "ru"};
    return word() + std::to_string(pick(5000)) + "." + std::string(kTlds[pick(std::size(kTlds))]);
  }

  // Puts two backslashes before each dot: ads12.com becomes ads12\\.com in the JSON text, which a
  // JSON reader turns into ads12\.com, a pattern with a literal dot.
  std::string escaped(std::string text) {
    std::string out;
    for (char c : text) {
      if (c == '.') out += "\\\\";
      out += c;
    }
    return out;
  }

  std::string urlFilter() {
    std::string out;
    switch (pick(3)) {
      case 0:
        // The optional group lets subdomains match too, and the closing [:/] keeps a filter for
        // ads12.com from matching ads12.community.
        out = "^[^:]+://+([^:/]+\\\\.)?";
        out += escaped(host());
        out += "[:/]";
        break;
      case 1:
        // Gives for example /ads/track42\\.js, which hits an address() whose last segments are ads
        // and track42 with the .js ending.
        out = "/";
        out += word();
        out += '/';
        out += word();
        out += std::to_string(pick(100));
        out += "\\\\.js";
        break;
      default:
        out = "[/.]";
        out += word();
        out += "[_-]?";
        out += word();
        out += "[/.?]";
    }
    return out;
  }

  std::string domains() {
    std::string out = "[";
    const int count = 1 + pick(6);
    for (int i = 0; i < count; ++i) {
      if (i) out += ",";
      out += "\"*";
      out += host();
      out += '"';
    }
    return out + "]";
  }

  std::string selector() {
    std::string out;
    const int count = 1 + pick(3);
    for (int i = 0; i < count; ++i) {
      if (i) out += ", ";
      out += pick(2) ? '#' : '.';
      out += word();
      out += '-';
      out += word();
      out += std::to_string(pick(50));
    }
    // The backslashes stay in the text, because the selector sits inside a JSON string that a bare
    // quote would end.
    if (pick(4) == 0) out += R"(, div[id^=\"div-gpt-ad\"])";
    return out;
  }

  std::string resourceTypes() {
    static constexpr std::string_view kTypes[] = {"script", "image", "style-sheet", "raw",
                                                  "font",   "media", "popup",       "document"};
    std::string out = "[";
    // The draws are independent, so one type can appear twice in the same array.
    const int count = 1 + pick(3);
    for (int i = 0; i < count; ++i) {
      if (i) out += ",";
      out += '"';
      out += kTypes[pick(std::size(kTypes))];
      out += '"';
    }
    return out + "]";
  }

  std::mt19937_64 random_;
};

}  // namespace vantrel::bench
