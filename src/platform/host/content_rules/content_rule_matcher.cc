#include "platform/host/content_rules/content_rule_matcher.h"

#include <algorithm>

namespace vantrel {

namespace {

constexpr std::size_t kResourceTypeCount = 13;

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::size_t bucketOf(unsigned typeIndex, bool firstParty, bool topFrame) {
  return (typeIndex * 2 + (firstParty ? 0 : 1)) * 2 + (topFrame ? 0 : 1);
}

bool domainCovers(std::string_view name, std::string_view host) {
  if (!name.empty() && name[0] == '*') {
    name.remove_prefix(1);
    return host == name || (host.size() > name.size() && host.ends_with(name) &&
                            host[host.size() - name.size() - 1] == '.');
  }
  return host == name;
}

std::string_view bareName(std::string_view name) {
  return name.substr(!name.empty() && name[0] == '*' ? 1 : 0);
}

// A name's hash, taken from its last character to its first, so that the hashes of a host's
// parent domains are steps on the way to the host's.
constexpr std::uint64_t kNameHashStart = 0xcbf29ce484222325ull;
std::uint64_t nameHashStep(std::uint64_t hash, char c) {
  return (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
}
std::uint64_t nameHash(std::string_view name) {
  std::uint64_t hash = kNameHashStart;
  for (std::size_t i = name.size(); i-- > 0;) hash = nameHashStep(hash, name[i]);
  return hash | 1;
}

// The page's host and each of its parent domains ("com", "b.com", "a.b.com"), with their hashes.
template <typename Visit>
void forEachDomainOf(std::string_view host, Visit visit) {
  std::uint64_t hash = kNameHashStart;
  for (std::size_t i = host.size(); i-- > 0;) {
    hash = nameHashStep(hash, host[i]);
    if (i == 0 || host[i - 1] == '.') visit(host.substr(i), hash | 1);
  }
}

// The set of domain hashes: 2^kDomainFilterWordBits words, two bits of one word per name.
constexpr unsigned kDomainFilterWordBits = 14;
constexpr std::size_t kDomainFilterWords = std::size_t{1} << kDomainFilterWordBits;
std::size_t domainFilterWord(std::uint64_t hash) {
  return static_cast<std::size_t>(hash >> (64 - kDomainFilterWordBits));
}
std::uint64_t domainFilterBits(std::uint64_t hash) {
  return (std::uint64_t{1} << ((hash >> 32) & 63)) | (std::uint64_t{1} << ((hash >> 40) & 63));
}

}  // namespace

std::vector<std::uint32_t> ContentMatch::rules() const {
  std::vector<std::uint32_t> all;
  for (std::span<const std::uint32_t> run : ruleRuns) all.insert(all.end(), run.begin(), run.end());
  return all;
}

std::vector<std::string_view> ContentMatch::selectors() const {
  std::vector<std::string_view> all;
  for (std::span<const std::string_view> run : selectorRuns)
    all.insert(all.end(), run.begin(), run.end());
  return all;
}

struct ContentRuleMatcher::Rule {
  const ContentRule* source;
  std::uint32_t pattern;
  std::vector<UrlPattern> topUrls;
};

struct ContentRuleMatcher::Pattern {
  UrlPattern url;
  bool caseSensitive;
  // The literals every matching address holds (lower-case unless case-sensitive), in order.
  std::vector<LiteralRun> literals;
  // The rules found through the pattern rather than through a domain or as fitting everywhere.
  std::vector<std::uint32_t> rules;
};

// The rules of one kind of request that fit every address, with what any run of them holds:
// positions are places in `rules`, and each table has one entry more than `rules`.
struct ContentRuleMatcher::Everywhere {
  std::vector<std::uint32_t> rules;
  // The selectors of the css-display-none rules among them, and how many come before each place.
  std::vector<std::string_view> selectors;
  std::vector<std::uint32_t> selectorsBefore;
  // The first block (block-cookies) rule at or after each place; the size when there is none.
  std::vector<std::uint32_t> nextBlock, nextBlockCookies;
  // The last ignore-previous-rules rule before each place, plus one; 0 when there is none.
  std::vector<std::uint32_t> ignoreBefore;

  void finish(const std::vector<ContentRule>& source) {
    const auto size = static_cast<std::uint32_t>(rules.size());
    selectorsBefore.assign(size + 1, 0);
    nextBlock.assign(size + 1, size);
    nextBlockCookies.assign(size + 1, size);
    ignoreBefore.assign(size + 1, 0);
    for (std::uint32_t at = 0; at < size; ++at) {
      const ContentRule& rule = source[rules[at]];
      if (rule.action == ActionType::CssDisplayNone) selectors.push_back(rule.selector);
      selectorsBefore[at + 1] = static_cast<std::uint32_t>(selectors.size());
      ignoreBefore[at + 1] =
          rule.action == ActionType::IgnorePreviousRules ? at + 1 : ignoreBefore[at];
    }
    for (std::uint32_t at = size; at-- > 0;) {
      const ActionType action = source[rules[at]].action;
      nextBlock[at] = action == ActionType::Block ? at : nextBlock[at + 1];
      nextBlockCookies[at] = action == ActionType::BlockCookies ? at : nextBlockCookies[at + 1];
    }
  }
};

// Per-thread working memory of match(): stamps that tell which rules and patterns this request
// already met, how the patterns turned out, and the request's addresses.
struct ContentRuleMatcher::Scratch {
  const ContentRuleMatcher* owner = nullptr;
  std::uint32_t epoch = 0;
  std::vector<std::uint32_t> ruleSeen;
  std::vector<std::uint32_t> mayBeExcluded;
  // Side by side, as a request looks at all three of a pattern.
  struct PatternState {
    std::uint32_t seen = 0;
    std::uint32_t tried = 0;
    bool matched = false;
  };
  std::vector<PatternState> patternStates;
  std::vector<std::uint32_t> patterns;
  std::vector<std::uint32_t> matched;
  // Rules of the everywhere list that the page's domain may exclude, then the places of those
  // it does.
  std::vector<std::uint32_t> unlessRules;
  std::vector<std::uint32_t> excluded;
  RequestAddress address, page;
  // The address in lower case, followed by the piece index's padding.
  std::string lowered;

  void prepare(const ContentRuleMatcher& matcher, std::size_t rules, std::size_t patternCount) {
    if (owner != &matcher || ruleSeen.size() != rules || patternStates.size() != patternCount ||
        ++epoch == 0) {
      owner = &matcher;
      ruleSeen.assign(rules, 0);
      mayBeExcluded.assign(rules, 0);
      patternStates.assign(patternCount, PatternState{});
      epoch = 1;
    }
    patterns.clear();
    matched.clear();
    unlessRules.clear();
    excluded.clear();
  }
};

ContentRuleMatcher::ContentRuleMatcher(std::vector<ContentRule> rules)
    : source_(std::move(rules)), everywhere_(kResourceTypeCount * 4) {
  rules_.reserve(source_.size());
  ruleIndexes_.reserve(source_.size());
  selectorOf_.reserve(source_.size());
  patterns_.reserve(source_.size());
  // Patterns by the hash of their text (1 + index); the first rule of each pattern.
  KeyTable patternIds(source_.size());
  std::vector<const ContentRule*> firstRuleOf;
  firstRuleOf.reserve(source_.size());
  // Whether the piece index has the pattern.
  std::vector<bool> patternIndexed;
  LiteralPieceIndex::Builder pieces;
  ParsedPattern parsed;
  for (const ContentRule& rule : source_) {
    const auto index = static_cast<std::uint32_t>(rules_.size());
    std::uint32_t& known = patternIds[nameHash(rule.urlFilter) ^ (rule.caseSensitive ? 2 : 0)];
    const ContentRule* first = known ? firstRuleOf[known - 1] : nullptr;
    // Two texts of one hash: the second gets a pattern of its own, not found again.
    const bool isNew =
        !first || first->urlFilter != rule.urlFilter || first->caseSensitive != rule.caseSensitive;
    const std::uint32_t pattern = isNew ? static_cast<std::uint32_t>(patterns_.size()) : known - 1;
    if (isNew) {
      if (!known) known = pattern + 1;
      firstRuleOf.push_back(&rule);
      parseUrlFilter(rule.urlFilter, &parsed);
      patterns_.push_back(Pattern{UrlPattern(parsed, rule.caseSensitive),
                                  rule.caseSensitive,
                                  requiredLiterals(parsed, rule.caseSensitive),
                                  {}});
      patternIndexed.push_back(false);
    }
    Rule compiled{&rule, pattern, {}};
    if (rule.condition == ContentRule::Condition::IfTopUrl ||
        rule.condition == ContentRule::Condition::UnlessTopUrl)
      for (const std::string& value : rule.conditionValues) {
        ParsedPattern top;
        parseUrlFilter(value, &top);
        compiled.topUrls.emplace_back(top, rule.caseSensitive);
      }

    // Where the rule is found: through its domains, as fitting everywhere, or by its pattern.
    Pattern& found = patterns_[pattern];
    if (rule.condition == ContentRule::Condition::IfDomain) {
      // Found through indexDomains().
    } else if (found.url.matchesEverything() && compiled.topUrls.empty() &&
               rule.action != ActionType::MakeHttps) {
      for (unsigned type = 0; type < kResourceTypeCount; ++type) {
        if (!(rule.resourceTypes & (1u << type))) continue;
        for (bool firstParty : {true, false})
          for (bool topFrame : {true, false})
            if ((rule.loadTypes & (firstParty ? kFirstParty : kThirdParty)) &&
                (rule.loadContexts & (topFrame ? kTopFrame : kChildFrame)))
              everywhere_[bucketOf(type, firstParty, topFrame)].rules.push_back(index);
      }
    } else {
      found.rules.push_back(index);
      if (!patternIndexed[pattern]) {
        patternIndexed[pattern] = true;
        // A pattern met first in a rule found otherwise is parsed again.
        if (!isNew) parseUrlFilter(rule.urlFilter, &parsed);
        pieces.add(pattern, literalAlternatives(parsed));
      }
    }
    ruleIndexes_.push_back(index);
    selectorOf_.push_back(rule.selector);
    rules_.push_back(std::move(compiled));
  }
  for (Everywhere& everywhere : everywhere_) everywhere.finish(source_);
  indexDomains();
  pieceIndex_ = pieces.build(tryAlways_);
  std::sort(tryAlways_.begin(), tryAlways_.end());
}

ContentRuleMatcher::~ContentRuleMatcher() = default;

// The if-domain rules by their names, and the everywhere rules with unless-domain.
void ContentRuleMatcher::indexDomains() {
  struct Listing {
    std::uint64_t hash;
    std::string_view name;
    bool unless;
    std::uint32_t rule;
  };
  std::vector<Listing> listings;
  for (std::uint32_t i = 0; i < source_.size(); ++i) {
    const ContentRule& rule = source_[i];
    const bool unless = rule.condition == ContentRule::Condition::UnlessDomain;
    if (rule.condition != ContentRule::Condition::IfDomain &&
        !(unless && patterns_[rules_[i].pattern].url.matchesEverything() &&
          rule.action != ActionType::MakeHttps))
      continue;
    for (const std::string& value : rule.conditionValues) {
      const std::string_view name = bareName(value);
      listings.push_back({nameHash(name), name, unless, i});
    }
  }
  std::sort(listings.begin(), listings.end(), [](const Listing& a, const Listing& b) {
    if (a.hash != b.hash) return a.hash < b.hash;
    if (a.unless != b.unless) return b.unless;
    return a.rule < b.rule;
  });
  // Names of one hash (hardly ever more than one) apart, in that order.
  for (std::size_t from = 0; from < listings.size();) {
    std::size_t to = from + 1;
    bool mixed = false;
    for (; to < listings.size() && listings[to].hash == listings[from].hash; ++to)
      mixed |= listings[to].name != listings[from].name;
    if (mixed)
      std::stable_sort(listings.begin() + static_cast<std::ptrdiff_t>(from),
                       listings.begin() + static_cast<std::ptrdiff_t>(to),
                       [](const Listing& a, const Listing& b) { return a.name < b.name; });
    from = to;
  }
  domainRuleList_.reserve(listings.size());
  domainFilter_.assign(kDomainFilterWords, 0);
  auto newName = [&listings](std::size_t i) {
    return i == 0 || listings[i].hash != listings[i - 1].hash ||
           listings[i].name != listings[i - 1].name;
  };
  std::size_t names = 0;
  for (std::size_t i = 0; i < listings.size(); ++i) names += newName(i);
  domains_.reserve(names);
  domainIndex_ = KeyTable(names);
  for (std::size_t i = 0; i < listings.size(); ++i) {
    const Listing& listing = listings[i];
    if (newName(i)) {
      if (i == 0 || listing.hash != listings[i - 1].hash) {
        domainIndex_[listing.hash] = static_cast<std::uint32_t>(domains_.size() + 1);
        domainFilter_[domainFilterWord(listing.hash)] |= domainFilterBits(listing.hash);
      }
      const auto at = static_cast<std::uint32_t>(domainRuleList_.size());
      domains_.push_back({listing.hash, listing.name, at, at, at});
    }
    DomainRules& domain = domains_.back();
    domainRuleList_.push_back(listing.rule);
    if (!listing.unless) domain.unlessBegin = static_cast<std::uint32_t>(domainRuleList_.size());
    domain.unlessEnd = static_cast<std::uint32_t>(domainRuleList_.size());
  }
}

const ContentRuleMatcher::DomainRules* ContentRuleMatcher::findDomainRules(
    std::string_view name, std::uint64_t hash) const {
  const std::uint64_t bits = domainFilterBits(hash);
  if (domainFilter_.empty() || (domainFilter_[domainFilterWord(hash)] & bits) != bits)
    return nullptr;
  const std::uint32_t* first = domainIndex_.find(hash);
  if (!first) return nullptr;
  for (std::size_t at = *first - 1; at < domains_.size() && domains_[at].hash == hash; ++at)
    if (domains_[at].name == name) return &domains_[at];
  return nullptr;
}

bool ContentRuleMatcher::patternMatches(std::uint32_t which, std::string_view address,
                                        std::string_view lowered, Scratch& scratch) const {
  Scratch::PatternState& state = scratch.patternStates[which];
  if (state.tried == scratch.epoch) return state.matched;
  const Pattern& pattern = patterns_[which];
  bool matches = true;
  const std::string_view in = pattern.caseSensitive ? address : lowered;
  for (const LiteralRun& literal : pattern.literals)
    if (in.find(literal.text) == std::string_view::npos) {
      matches = false;
      break;
    }
  matches = matches && pattern.url.matches(address);
  state.tried = scratch.epoch;
  state.matched = matches;
  return matches;
}

bool ContentRuleMatcher::conditionsFit(const Rule& rule, const ContentRequest& request,
                                       const RequestAddress& address, const RequestAddress& page,
                                       bool firstParty) const {
  const ContentRule& source = *rule.source;
  if (!(source.resourceTypes & request.resourceType)) return false;
  if (!(source.loadTypes & (firstParty ? kFirstParty : kThirdParty))) return false;
  if (!(source.loadContexts & (request.topFrame ? kTopFrame : kChildFrame))) return false;
  if (source.action == ActionType::MakeHttps &&
      (!address.text.starts_with("http://") || address.explicitPort))
    return false;
  switch (source.condition) {
    case ContentRule::Condition::None:
      return true;
    case ContentRule::Condition::IfDomain:
    case ContentRule::Condition::UnlessDomain: {
      bool listed = false;
      for (const std::string& name : source.conditionValues)
        if (domainCovers(name, page.host)) {
          listed = true;
          break;
        }
      return listed == (source.condition == ContentRule::Condition::IfDomain);
    }
    case ContentRule::Condition::IfTopUrl:
    case ContentRule::Condition::UnlessTopUrl: {
      bool listed = false;
      for (const UrlPattern& pattern : rule.topUrls)
        if (pattern.matches(page.text)) {
          listed = true;
          break;
        }
      return listed == (source.condition == ContentRule::Condition::IfTopUrl);
    }
  }
  return false;
}

ContentMatch ContentRuleMatcher::match(const ContentRequest& request) const {
  thread_local Scratch scratch;
  scratch.prepare(*this, rules_.size(), patterns_.size());
  const std::uint32_t epoch = scratch.epoch;

  RequestAddress::parse(request.url, scratch.address);
  const RequestAddress& address = scratch.address;
  if (!request.pageUrl.empty()) RequestAddress::parse(request.pageUrl, scratch.page);
  const RequestAddress& page = request.pageUrl.empty() ? address : scratch.page;
  const bool firstParty = address.sameOrigin(page);
  const std::string& text = address.text;
  std::string& lowered = scratch.lowered;
  lowered.assign(text);
  for (char& c : lowered) c = lower(c);
  lowered.append(LiteralPieceIndex::kPadding, '\0');
  const std::string_view loweredText(lowered.data(), text.size());
  auto fits = [&](std::uint32_t rule) {
    return conditionsFit(rules_[rule], request, address, page, firstParty) &&
           patternMatches(rules_[rule].pattern, text, loweredText, scratch);
  };

  // Patterns with a piece in the address, and those no index finds.
  pieceIndex_.find(loweredText, [&](std::uint32_t pattern) {
    std::uint32_t& seen = scratch.patternStates[pattern].seen;
    if (seen == epoch) return;
    seen = epoch;
    scratch.patterns.push_back(pattern);
  });
  scratch.patterns.insert(scratch.patterns.end(), tryAlways_.begin(), tryAlways_.end());
  for (std::uint32_t pattern : scratch.patterns) {
    if (!patternMatches(pattern, text, loweredText, scratch)) continue;
    for (std::uint32_t rule : patterns_[pattern].rules)
      if (conditionsFit(rules_[rule], request, address, page, firstParty))
        scratch.matched.push_back(rule);
  }

  // Rules limited to the page's domain, and the everywhere rules its domain may exclude.
  forEachDomainOf(page.host, [&](std::string_view domain, std::uint64_t hash) {
    const DomainRules* rules = findDomainRules(domain, hash);
    if (!rules) return;
    for (std::uint32_t i = rules->ifBegin; i < rules->unlessBegin; ++i)
      if (const std::uint32_t rule = domainRuleList_[i]; scratch.ruleSeen[rule] != epoch) {
        scratch.ruleSeen[rule] = epoch;
        if (fits(rule)) scratch.matched.push_back(rule);
      }
    for (std::uint32_t i = rules->unlessBegin; i < rules->unlessEnd; ++i)
      if (const std::uint32_t rule = domainRuleList_[i]; scratch.mayBeExcluded[rule] != epoch) {
        scratch.mayBeExcluded[rule] = epoch;
        scratch.unlessRules.push_back(rule);
      }
  });
  std::sort(scratch.matched.begin(), scratch.matched.end());

  const unsigned typeIndex = static_cast<unsigned>(__builtin_ctz(request.resourceType | 0x8000));
  const Everywhere* everywhere =
      typeIndex < kResourceTypeCount
          ? &everywhere_[bucketOf(typeIndex, firstParty, request.topFrame)]
          : nullptr;
  if (everywhere)
    for (std::uint32_t rule : scratch.unlessRules) {
      const auto at = std::lower_bound(everywhere->rules.begin(), everywhere->rules.end(), rule);
      if (at != everywhere->rules.end() && *at == rule && !fits(rule))
        scratch.excluded.push_back(static_cast<std::uint32_t>(at - everywhere->rules.begin()));
    }
  std::sort(scratch.excluded.begin(), scratch.excluded.end());

  ContentMatch result;
  assemble(everywhere, scratch, result);
  return result;
}

// The answer from the rules found for the request (`scratch.matched`, in order) and the
// everywhere list but its excluded places: the rules after the last ignore-previous-rules rule
// of the two, in order, the everywhere list's as runs of it.
void ContentRuleMatcher::assemble(const Everywhere* everywhere, Scratch& scratch,
                                  ContentMatch& result) const {
  const std::vector<std::uint32_t>& matched = scratch.matched;
  const std::vector<std::uint32_t>& excluded = scratch.excluded;
  std::size_t from = 0;
  for (std::size_t i = matched.size(); i-- > 0;)
    if (source_[matched[i]].action == ActionType::IgnorePreviousRules) {
      result.ignoredBefore = matched[i];
      from = i + 1;
      break;
    }
  const auto size = everywhere ? static_cast<std::uint32_t>(everywhere->rules.size()) : 0;
  std::uint32_t place = 0;
  if (everywhere) {
    std::uint32_t ignore = everywhere->ignoreBefore[size];
    while (ignore && std::binary_search(excluded.begin(), excluded.end(), ignore - 1))
      ignore = everywhere->ignoreBefore[ignore - 1];
    if (ignore &&
        (!result.ignoredBefore || everywhere->rules[ignore - 1] > *result.ignoredBefore)) {
      result.ignoredBefore = everywhere->rules[ignore - 1];
      from = static_cast<std::size_t>(
          std::upper_bound(matched.begin(), matched.end(), *result.ignoredBefore) -
          matched.begin());
    }
    if (result.ignoredBefore)
      place = static_cast<std::uint32_t>(std::upper_bound(everywhere->rules.begin(),
                                                          everywhere->rules.end(),
                                                          *result.ignoredBefore) -
                                         everywhere->rules.begin());
  }

  auto addRun = [&](std::uint32_t begin, std::uint32_t end) {
    if (begin >= end) return;
    result.ruleRuns.emplace_back(everywhere->rules.data() + begin, end - begin);
    const std::uint32_t first = everywhere->selectorsBefore[begin];
    const std::uint32_t last = everywhere->selectorsBefore[end];
    if (first < last)
      result.selectorRuns.emplace_back(everywhere->selectors.data() + first, last - first);
    result.block |= everywhere->nextBlock[begin] < end;
    result.blockCookies |= everywhere->nextBlockCookies[begin] < end;
  };
  // The everywhere list's places from `place` up to `end`, but the excluded ones.
  auto addEverywhere = [&](std::uint32_t end) {
    auto skip = std::lower_bound(excluded.begin(), excluded.end(), place);
    for (; skip != excluded.end() && *skip < end; ++skip) {
      addRun(place, *skip);
      place = *skip + 1;
    }
    addRun(place, end);
    place = std::max(place, end);
  };
  for (std::size_t i = from; i < matched.size(); ++i) {
    const std::uint32_t rule = matched[i];
    if (everywhere)
      addEverywhere(static_cast<std::uint32_t>(
          std::lower_bound(everywhere->rules.begin() + place, everywhere->rules.end(), rule) -
          everywhere->rules.begin()));
    result.ruleRuns.emplace_back(&ruleIndexes_[rule], 1);
    switch (source_[rule].action) {
      case ActionType::Block:
        result.block = true;
        break;
      case ActionType::BlockCookies:
        result.blockCookies = true;
        break;
      case ActionType::MakeHttps:
        result.makeHttps = true;
        break;
      case ActionType::CssDisplayNone:
        result.selectorRuns.emplace_back(&selectorOf_[rule], 1);
        break;
      case ActionType::IgnorePreviousRules:
        break;
    }
  }
  if (everywhere) addEverywhere(size);
}

}  // namespace vantrel
