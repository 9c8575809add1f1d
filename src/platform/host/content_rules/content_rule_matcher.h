#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/content_rules/key_table.h"
#include "platform/host/content_rules/literal_piece_index.h"
#include "platform/host/content_rules/request_address.h"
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
  // The last ignore-previous-rules rule that applies, which cancelled every rule before it.
  std::optional<std::uint32_t> ignoredBefore;
  // The rules whose actions apply, in order, as consecutive runs of lists the matcher keeps.
  std::vector<std::span<const std::uint32_t>> ruleRuns;
  // The selectors of the css-display-none rules among them, in the same order, as runs.
  std::vector<std::span<const std::string_view>> selectorRuns;

  // The runs one after the other.
  std::vector<std::uint32_t> rules() const;
  std::vector<std::string_view> selectors() const;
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
// Requests are found through indexes (pieces of the literal texts every matching address holds,
// the page's domain) so that only a few rules are tried for each; the rules that fit every
// address of a kind of request come as one prebuilt list, which an answer refers to rather than
// copies. ContentMatch's runs point into the matcher. Immutable once made; match() may run on many
// threads at once.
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
  struct Everywhere;
  // The rules of one domain name (without '*'): those limited to it by if-domain, and the
  // everywhere rules its unless-domain may exclude, as ranges of `domainRuleList_`. Names of one
  // hash are next to each other.
  struct DomainRules {
    std::uint64_t hash;
    std::string_view name;
    std::uint32_t ifBegin, unlessBegin, unlessEnd;
  };
  void indexDomains();
  // `hash`: the name's nameHash.
  const DomainRules* findDomainRules(std::string_view name, std::uint64_t hash) const;

  bool conditionsFit(const Rule& rule, const ContentRequest& request, const RequestAddress& address,
                     const RequestAddress& page, bool firstParty) const;
  bool patternMatches(std::uint32_t pattern, std::string_view address, std::string_view lowered,
                      Scratch& scratch) const;
  void assemble(const Everywhere* everywhere, Scratch& scratch, ContentMatch& result) const;

  std::vector<ContentRule> source_;
  std::vector<Rule> rules_;
  // Each rule's index and selector (empty but for css-display-none), for runs of one rule.
  std::vector<std::uint32_t> ruleIndexes_;
  std::vector<std::string_view> selectorOf_;
  // Each distinct url-filter (with its case sensitivity) once, with the rules the piece index
  // and the rules tried for every request reach through it.
  std::vector<Pattern> patterns_;
  LiteralPieceIndex pieceIndex_;
  // Patterns the piece index does not find: tried for every request.
  std::vector<std::uint32_t> tryAlways_;
  // Domain names by hash (1 + index into `domains_` of the first name of the hash), and a set of
  // the hashes, as most pages' domains are named by no rule.
  KeyTable domainIndex_;
  std::vector<DomainRules> domains_;
  std::vector<std::uint32_t> domainRuleList_;
  std::vector<std::uint64_t> domainFilter_;
  // Rules that fit every address of a page, by resource type, load type and context, each in
  // order; unless-domain may still exclude them.
  std::vector<Everywhere> everywhere_;
};

}  // namespace vantrel
