#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// The browser's judgement of a content-blocker rule list (a JSON array of {"trigger", "action"}
// rules), and the accepted rules in a form a matcher can use.

// How many rules the browser takes from one list on a platform version.
std::size_t contentRuleLimit(double platformVersion);

// The resource types, load types and load contexts of the format, as bits of the masks below.
enum ResourceType : std::uint16_t {
  kDocument = 1 << 0,
  kImage = 1 << 1,
  kStyleSheet = 1 << 2,
  kScript = 1 << 3,
  kFont = 1 << 4,
  kRaw = 1 << 5,
  kSvgDocument = 1 << 6,
  kMedia = 1 << 7,
  kPopup = 1 << 8,
  kPing = 1 << 9,
  kFetch = 1 << 10,
  kWebSocket = 1 << 11,
  kOther = 1 << 12,
  kAllResourceTypes = (1 << 13) - 1,
};
enum LoadType : std::uint8_t { kFirstParty = 1, kThirdParty = 2, kAllLoadTypes = 3 };
enum LoadContext : std::uint8_t { kTopFrame = 1, kChildFrame = 2, kAllLoadContexts = 3 };

// The resource type named by the format's text ("image", "style-sheet", ...), or 0.
std::uint16_t resourceTypeNamed(std::string_view name);

enum class ActionType : std::uint8_t {
  Block,
  BlockCookies,
  CssDisplayNone,
  IgnorePreviousRules,
  MakeHttps,
};

// One accepted rule.
struct ContentRule {
  std::string urlFilter;
  bool caseSensitive = false;
  std::uint16_t resourceTypes = kAllResourceTypes;
  std::uint8_t loadTypes = kAllLoadTypes;
  std::uint8_t loadContexts = kAllLoadContexts;
  enum class Condition : std::uint8_t { None, IfDomain, UnlessDomain, IfTopUrl, UnlessTopUrl };
  Condition condition = Condition::None;
  // The condition's domains (each possibly starting with '*') or top-address patterns.
  std::vector<std::string> conditionValues;
  ActionType action = ActionType::Block;
  std::string selector;  // css-display-none only
};

struct RuleRejection {
  std::size_t index;
  std::string reason;
};

struct RuleListCheck {
  // Why the list as a whole is rejected (not JSON, not an array, no rules, over the limit).
  std::optional<std::string> fileReason;
  // Rules in the top-level array (0 when there is none).
  std::size_t ruleCount = 0;
  std::size_t limit = 0;
  // The first rejected rules, in order, at most the `keepRejections` asked for.
  std::vector<RuleRejection> rejections;
  std::size_t rejectedCount = 0;

  bool accepted() const { return !fileReason && rejectedCount == 0; }
  // The reason for the first rejection, file first: "rule N: REASON" or the file's reason.
  std::optional<std::string> firstProblem() const;
};

// Judges `json` as the browser does with `limit` rules at most. With `rules`, the accepted rules
// are appended to it in order (whatever the verdict; rejected rules are left out). Thread-safe.
RuleListCheck compileRuleList(std::string_view json, std::size_t limit,
                              std::vector<ContentRule>* rules = nullptr,
                              std::size_t keepRejections = 100);

}  // namespace vantrel
