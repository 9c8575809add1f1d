#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/host/content_rules/rule_list_compiler.h"
#include "platform/host/content_rules/url_pattern.h"

namespace vantrel {

// One load as the browser asks its content blockers about it.
struct ContentRequest {
  std::string url;
  std::uint16_t resourceType = kDocument;
  // The main document's address; empty: the request is its own page (a document load).
  std::string pageUrl;
  bool topFrame = true;
};

// What the rules say about a request.
struct ContentMatch {
  bool block = false;
  bool blockCookies = false;
  bool makeHttps = false;
  // The selectors of the css-display-none rules that apply, in rule order.
  std::vector<std::string_view> selectors;
  // The last ignore-previous-rules rule that applies, which cancelled every rule before it.
  std::optional<std::uint32_t> ignoredBefore;
  // The rules whose actions apply, in order.
  std::vector<std::uint32_t> rules;
};

// The accepted rules of a list compiled for matching requests, with the browser's semantics:
// every rule whose trigger fits the request applies, in order, and an ignore-previous-rules rule
// cancels the ones before it. A trigger fits when its url-filter matches the request's address
// (ignoring case unless url-filter-is-case-sensitive), the request's resource type, load type
// (first party: same scheme, host and port as the page) and load context are among the trigger's,
// and the page's host is one of if-domain's or none of unless-domain's (a name with `*` also
// covers its subdomains), or the page's address matches one of if-top-url's patterns or none of
// unless-top-url's. make-https applies only to http addresses without an explicit port.
//
// ContentMatch's selectors point into the matcher. Requests are found through indexes (a literal
// every matching address contains, the page's domain, rules that fit every address) so that only a
// few rules are tried for each. Immutable once made; match() may run on many threads at once.
class ContentRuleMatcher {
 public:
  explicit ContentRuleMatcher(std::vector<ContentRule> rules);
  ~ContentRuleMatcher();

  ContentMatch match(const ContentRequest& request) const;
  std::size_t size() const { return source_.size(); }

 private:
  struct Rule;
  struct Pattern;
  struct Scratch;
  // Piece keys to values, open addressing (a key is never 0).
  class KeyTable {
   public:
    explicit KeyTable(std::size_t expected = 0);
    const std::uint32_t* find(std::uint64_t key) const;
    std::uint32_t& operator[](std::uint64_t key);

   private:
    std::vector<std::uint64_t> keys_;
    std::vector<std::uint32_t> values_;
    std::size_t used_ = 0;
  };
  // The rules of one domain name (without '*'): those limited to it by if-domain, and the
  // everywhere rules its unless-domain may exclude. `next`: another name of the same hash.
  struct DomainRules {
    std::string name;
    std::vector<std::uint32_t> ifRules;
    std::vector<std::uint32_t> unlessRules;
    std::uint32_t next = 0;  // 1 + index, 0 for none
  };
  DomainRules& domainRules(std::string_view name);
  const DomainRules* findDomainRules(std::string_view name) const;

  bool conditionsFit(const Rule& rule, const ContentRequest& request, std::string_view address,
                     std::string_view pageAddress, std::string_view pageHost,
                     bool firstParty) const;
  bool patternMatches(std::uint32_t pattern, std::string_view address, std::string_view lowered,
                      Scratch& scratch) const;

  std::vector<ContentRule> source_;
  std::vector<Rule> rules_;
  // Each distinct url-filter (with its case sensitivity) once, with the rules the literal index
  // and the rules tried for every request reach through it.
  std::vector<Pattern> patterns_;
  // Literal pieces of 2 to 8 characters (lower case) to a range of `literalEntries_`: the
  // patterns whose literal holds the piece, where, and the literal (in `literalText_`).
  KeyTable literalIndex_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> literalRanges_;
  // The literal the pattern is found by and, when their distance from it is bounded, the runs
  // just after and before it, one after the other in `literalText_` from `text`.
  struct LiteralEntry {
    std::uint32_t pattern;
    std::uint32_t text;
    std::uint16_t offset;  // where the piece starts in the literal
    std::uint16_t length;
    std::uint16_t nextLength = 0;  // 0: not checked
    std::uint16_t previousLength = 0;
    std::int8_t nextGapMin = 0, nextGapMax = 0;
    std::int8_t previousGapMin = 0, previousGapMax = 0;
    bool caseSensitive;
    // The same literal at the same offset as the entry before it, which needs no second look.
    bool sameAsPrevious = false;
  };
  std::vector<LiteralEntry> literalEntries_;
  std::string literalText_;
  // One filter of piece hashes per piece length: most pieces of an address are in no pattern.
  std::vector<std::uint64_t> literalFilter_;
  // Domain names by hash (1 + index into `domains_`).
  KeyTable domainIndex_;
  std::vector<DomainRules> domains_;
  // Rules that fit every address of a page, by resource type, load type and context, each in
  // order; unless-domain may still exclude them.
  std::vector<std::vector<std::uint32_t>> everywhere_;
  // Patterns no index finds: tried for every request.
  std::vector<std::uint32_t> tryAlways_;
};

}  // namespace vantrel
