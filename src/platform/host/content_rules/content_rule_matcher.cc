#include "platform/host/content_rules/content_rule_matcher.h"

#include <algorithm>

#include "platform/host/content_rules/request_address.h"

namespace vantrel {

namespace {

constexpr std::size_t kResourceTypeCount = 13;
// The lengths of the literal pieces the index knows, longest first, and the bits of each
// length's filter (a set of hashes of its pieces).
constexpr std::size_t kPieceLengths[] = {8, 6, 4, 3, 2};
constexpr std::size_t kPieceLengthCount = std::size(kPieceLengths);
constexpr unsigned kFilterBits = 18;
constexpr std::size_t kFilterWords = (std::size_t{1} << kFilterBits) / 64;

// The longest piece length that fits in a literal of `size` characters, or 0.
std::size_t pieceLengthFor(std::size_t size) {
  for (std::size_t length : kPieceLengths)
    if (length <= size) return length;
  return 0;
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::uint64_t marker(std::size_t length) { return std::uint64_t{0x80} << (8 * (length - 1)); }

// The key of the `length` (2 to 8) characters at `text`, lower-cased: their bytes, with the top
// bit of the last one set, which no ASCII character has, so that a key is never 0 and tells its
// length.
std::uint64_t pieceKey(const char* text, std::size_t length) {
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < length; ++i)
    key |= std::uint64_t{static_cast<unsigned char>(lower(text[i]))} << (8 * i);
  return key | marker(length);
}

std::size_t spread(std::uint64_t key) {
  key ^= key >> 33;
  key *= 0xff51afd7ed558ccdull;
  key ^= key >> 33;
  key *= 0xc4ceb9fe1a85ec53ull;
  return static_cast<std::size_t>(key ^ (key >> 33));
}
std::size_t filterBit(std::uint64_t key) {
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - kFilterBits));
}
// Where a piece length's filter is.
std::size_t filterIndex(std::size_t length) {
  for (std::size_t which = 0; which < kPieceLengthCount; ++which)
    if (kPieceLengths[which] == length) return which;
  return 0;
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

// The page's host and each of its parent domains ("a.b.com", "b.com", "com").
template <typename Visit>
void forEachDomainOf(std::string_view host, Visit visit) {
  while (!host.empty()) {
    visit(host);
    const std::size_t dot = host.find('.');
    if (dot == std::string_view::npos) return;
    host.remove_prefix(dot + 1);
  }
}

std::uint64_t nameHash(std::string_view name) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
  return hash | 1;
}

bool equalBytes(const char* a, const char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// Whether `literal` is at one of the positions `from` + [least, most] of `in`.
bool literalWithin(std::string_view in, std::string_view literal, std::ptrdiff_t from, int least,
                   int most) {
  for (int gap = least; gap <= most; ++gap) {
    const std::ptrdiff_t at = from + gap;
    if (at >= 0 && static_cast<std::size_t>(at) + literal.size() <= in.size() &&
        equalBytes(in.data() + at, literal.data(), literal.size()))
      return true;
  }
  return false;
}

bool boundedSmall(const LiteralRun& run) {
  return run.gapMax != LiteralRun::kUnbounded && run.gapMin >= -100 && run.gapMax <= 100;
}

}  // namespace

ContentRuleMatcher::KeyTable::KeyTable(std::size_t expected) {
  std::size_t size = 16;
  while (size < expected * 2) size *= 2;
  keys_.assign(size, 0);
  values_.assign(size, 0);
}

const std::uint32_t* ContentRuleMatcher::KeyTable::find(std::uint64_t key) const {
  const std::size_t mask = keys_.size() - 1;
  for (std::size_t slot = spread(key) & mask;; slot = (slot + 1) & mask) {
    if (keys_[slot] == key) return &values_[slot];
    if (keys_[slot] == 0) return nullptr;
  }
}

std::uint32_t& ContentRuleMatcher::KeyTable::operator[](std::uint64_t key) {
  if ((used_ + 1) * 2 > keys_.size()) {
    KeyTable larger(keys_.size());
    for (std::size_t slot = 0; slot < keys_.size(); ++slot)
      if (keys_[slot]) larger[keys_[slot]] = values_[slot];
    *this = std::move(larger);
  }
  const std::size_t mask = keys_.size() - 1;
  std::size_t slot = spread(key) & mask;
  while (keys_[slot] != key && keys_[slot] != 0) slot = (slot + 1) & mask;
  if (keys_[slot] == 0) {
    keys_[slot] = key;
    ++used_;
  }
  return values_[slot];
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

// Per-thread working memory of match(): stamps that tell which rules and patterns this request
// already met, and how the patterns turned out.
struct ContentRuleMatcher::Scratch {
  const ContentRuleMatcher* owner = nullptr;
  std::uint32_t epoch = 0;
  std::vector<std::uint32_t> ruleSeen;
  std::vector<std::uint32_t> mayBeExcluded;
  std::vector<std::uint32_t> patternSeen;
  std::vector<std::uint32_t> patternTried;
  std::vector<std::uint8_t> patternMatched;
  std::vector<std::uint32_t> patterns;
  std::vector<std::uint32_t> candidates;
  std::vector<std::uint32_t> matched;
  std::string lowered;

  void prepare(const ContentRuleMatcher& matcher, std::size_t rules, std::size_t patternCount) {
    if (owner != &matcher || ruleSeen.size() != rules || patternSeen.size() != patternCount ||
        ++epoch == 0) {
      owner = &matcher;
      ruleSeen.assign(rules, 0);
      mayBeExcluded.assign(rules, 0);
      patternSeen.assign(patternCount, 0);
      patternTried.assign(patternCount, 0);
      patternMatched.assign(patternCount, 0);
      epoch = 1;
    }
    patterns.clear();
    candidates.clear();
    matched.clear();
  }
};

ContentRuleMatcher::ContentRuleMatcher(std::vector<ContentRule> rules)
    : source_(std::move(rules)), everywhere_(kResourceTypeCount * 4) {
  rules_.reserve(source_.size());
  // Patterns by the hash of their text (1 + index); the first rule of each pattern.
  KeyTable patternIds(source_.size());
  std::vector<const ContentRule*> firstRuleOf;
  KeyTable pieceCounts(source_.size() * 8);
  for (const ContentRule& rule : source_) {
    std::uint32_t& known = patternIds[nameHash(rule.urlFilter) ^ (rule.caseSensitive ? 2 : 0)];
    const ContentRule* first = known ? firstRuleOf[known - 1] : nullptr;
    // Two texts of one hash: the second gets a pattern of its own, not found again.
    const bool isNew =
        !first || first->urlFilter != rule.urlFilter || first->caseSensitive != rule.caseSensitive;
    const std::uint32_t pattern = isNew ? static_cast<std::uint32_t>(patterns_.size()) : known - 1;
    if (isNew) {
      if (!known) known = pattern + 1;
      firstRuleOf.push_back(&rule);
      ParsedPattern parsed;
      parseUrlFilter(rule.urlFilter, &parsed);
      Pattern pattern{UrlPattern(parsed, rule.caseSensitive),
                      rule.caseSensitive,
                      requiredLiterals(parsed, rule.caseSensitive),
                      {}};
      for (const LiteralRun& literal : pattern.literals) {
        const std::string& run = literal.text;
        const std::size_t length = pieceLengthFor(run.size());
        if (length == 0) continue;
        for (std::size_t at = 0; at + length <= run.size(); ++at)
          ++pieceCounts[pieceKey(run.data() + at, length)];
      }
      patterns_.push_back(std::move(pattern));
    }
    Rule compiled{&rule, pattern, {}};
    if (rule.condition == ContentRule::Condition::IfTopUrl ||
        rule.condition == ContentRule::Condition::UnlessTopUrl)
      for (const std::string& value : rule.conditionValues) {
        ParsedPattern top;
        parseUrlFilter(value, &top);
        compiled.topUrls.emplace_back(top, rule.caseSensitive);
      }
    rules_.push_back(std::move(compiled));
  }

  // Where each rule is found.
  std::vector<bool> patternUsed(patterns_.size(), false);
  for (std::uint32_t i = 0; i < rules_.size(); ++i) {
    const ContentRule& rule = source_[i];
    const Rule& compiled = rules_[i];
    Pattern& pattern = patterns_[compiled.pattern];
    if (rule.condition == ContentRule::Condition::IfDomain) {
      for (const std::string& name : rule.conditionValues)
        domainRules(bareName(name)).ifRules.push_back(i);
      continue;
    }
    if (pattern.url.matchesEverything() && compiled.topUrls.empty() &&
        rule.action != ActionType::MakeHttps) {
      for (unsigned type = 0; type < kResourceTypeCount; ++type) {
        if (!(rule.resourceTypes & (1u << type))) continue;
        for (bool firstParty : {true, false})
          for (bool topFrame : {true, false})
            if ((rule.loadTypes & (firstParty ? kFirstParty : kThirdParty)) &&
                (rule.loadContexts & (topFrame ? kTopFrame : kChildFrame)))
              everywhere_[bucketOf(type, firstParty, topFrame)].push_back(i);
      }
      if (rule.condition == ContentRule::Condition::UnlessDomain)
        for (const std::string& name : rule.conditionValues)
          domainRules(bareName(name)).unlessRules.push_back(i);
      continue;
    }
    pattern.rules.push_back(i);
    patternUsed[compiled.pattern] = true;
  }

  // The patterns by the rarest of their longest literal pieces.
  std::vector<std::pair<std::uint64_t, LiteralEntry>> entries;
  entries.reserve(patterns_.size());
  for (std::uint32_t p = 0; p < patterns_.size(); ++p) {
    if (!patternUsed[p]) continue;
    Pattern& pattern = patterns_[p];
    std::size_t bestLength = 0, bestCount = 0, bestRun = 0, bestAt = 0;
    for (std::size_t r = 0; r < pattern.literals.size(); ++r) {
      const std::string& run = pattern.literals[r].text;
      const std::size_t length = pieceLengthFor(run.size());
      if (length == 0 || length < bestLength) continue;
      for (std::size_t at = 0; at + length <= run.size() && at < 0xFFFF; ++at) {
        const std::size_t count = *pieceCounts.find(pieceKey(run.data() + at, length));
        if (length > bestLength || count < bestCount) {
          bestLength = length;
          bestCount = count;
          bestRun = r;
          bestAt = at;
        }
      }
    }
    if (bestLength == 0) {
      tryAlways_.push_back(p);
      continue;
    }
    const std::string& literal = pattern.literals[bestRun].text;
    LiteralEntry entry{};
    entry.pattern = p;
    entry.text = static_cast<std::uint32_t>(literalText_.size());
    entry.offset = static_cast<std::uint16_t>(bestAt);
    entry.length = static_cast<std::uint16_t>(std::min<std::size_t>(literal.size(), 0xFFFF));
    entry.caseSensitive = pattern.caseSensitive;
    literalText_.append(literal, 0, entry.length);
    if (bestRun + 1 < pattern.literals.size() && boundedSmall(pattern.literals[bestRun + 1])) {
      const LiteralRun& next = pattern.literals[bestRun + 1];
      entry.nextLength =
          static_cast<std::uint16_t>(std::min<std::size_t>(next.text.size(), 0xFFFF));
      entry.nextGapMin = static_cast<std::int8_t>(next.gapMin);
      entry.nextGapMax = static_cast<std::int8_t>(next.gapMax);
      literalText_.append(next.text, 0, entry.nextLength);
    }
    if (bestRun > 0 && boundedSmall(pattern.literals[bestRun])) {
      const LiteralRun& previous = pattern.literals[bestRun - 1];
      entry.previousLength =
          static_cast<std::uint16_t>(std::min<std::size_t>(previous.text.size(), 0xFFFF));
      entry.previousGapMin = static_cast<std::int8_t>(pattern.literals[bestRun].gapMin);
      entry.previousGapMax = static_cast<std::int8_t>(pattern.literals[bestRun].gapMax);
      literalText_.append(previous.text, 0, entry.previousLength);
    }
    entries.push_back({pieceKey(literal.data() + bestAt, bestLength), entry});
  }
  auto literalOf = [this](const LiteralEntry& entry) {
    return std::string_view(literalText_.data() + entry.text, entry.length);
  };
  std::sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    if (a.second.offset != b.second.offset) return a.second.offset < b.second.offset;
    if (a.second.caseSensitive != b.second.caseSensitive) return b.second.caseSensitive;
    return literalOf(a.second) < literalOf(b.second);
  });
  for (std::size_t i = 1; i < entries.size(); ++i) {
    const LiteralEntry& before = entries[i - 1].second;
    LiteralEntry& entry = entries[i].second;
    entry.sameAsPrevious =
        entries[i - 1].first == entries[i].first && before.offset == entry.offset &&
        before.caseSensitive == entry.caseSensitive && literalOf(before) == literalOf(entry);
  }
  literalIndex_ = KeyTable(entries.size());
  literalFilter_.assign(kPieceLengthCount * kFilterWords, 0);
  for (std::size_t i = 0; i < entries.size();) {
    const std::uint64_t key = entries[i].first;
    const auto begin = static_cast<std::uint32_t>(literalEntries_.size());
    for (; i < entries.size() && entries[i].first == key; ++i)
      literalEntries_.push_back(entries[i].second);
    literalIndex_[key] = static_cast<std::uint32_t>(literalRanges_.size());
    literalRanges_.push_back({begin, static_cast<std::uint32_t>(literalEntries_.size())});
    const auto length = static_cast<std::size_t>((63 - __builtin_clzll(key)) / 8 + 1);
    const std::size_t bit = filterIndex(length) * kFilterWords * 64 + filterBit(key);
    literalFilter_[bit / 64] |= std::uint64_t{1} << (bit % 64);
  }
}

ContentRuleMatcher::~ContentRuleMatcher() = default;

ContentRuleMatcher::DomainRules& ContentRuleMatcher::domainRules(std::string_view name) {
  std::uint32_t& first = domainIndex_[nameHash(name)];
  std::uint32_t* link = &first;
  while (*link) {
    if (domains_[*link - 1].name == name) return domains_[*link - 1];
    link = &domains_[*link - 1].next;
  }
  domains_.push_back(DomainRules{std::string(name), {}, {}, 0});
  const auto index = static_cast<std::uint32_t>(domains_.size());
  // `link` may point into domains_, which push_back moved.
  if (first == 0) {
    first = index;
  } else {
    std::uint32_t last = first;
    while (domains_[last - 1].next) last = domains_[last - 1].next;
    if (last != index) domains_[last - 1].next = index;
  }
  return domains_.back();
}

const ContentRuleMatcher::DomainRules* ContentRuleMatcher::findDomainRules(
    std::string_view name) const {
  const std::uint32_t* first = domainIndex_.find(nameHash(name));
  for (std::uint32_t at = first ? *first : 0; at; at = domains_[at - 1].next)
    if (domains_[at - 1].name == name) return &domains_[at - 1];
  return nullptr;
}

bool ContentRuleMatcher::patternMatches(std::uint32_t which, std::string_view address,
                                        std::string_view lowered, Scratch& scratch) const {
  if (scratch.patternTried[which] == scratch.epoch) return scratch.patternMatched[which];
  const Pattern& pattern = patterns_[which];
  bool matches = true;
  const std::string_view in = pattern.caseSensitive ? address : lowered;
  for (const LiteralRun& literal : pattern.literals)
    if (in.find(literal.text) == std::string_view::npos) {
      matches = false;
      break;
    }
  matches = matches && pattern.url.matches(address);
  scratch.patternTried[which] = scratch.epoch;
  scratch.patternMatched[which] = matches;
  return matches;
}

bool ContentRuleMatcher::conditionsFit(const Rule& rule, const ContentRequest& request,
                                       std::string_view address, std::string_view pageAddress,
                                       std::string_view pageHost, bool firstParty) const {
  const ContentRule& source = *rule.source;
  if (!(source.resourceTypes & request.resourceType)) return false;
  if (!(source.loadTypes & (firstParty ? kFirstParty : kThirdParty))) return false;
  if (!(source.loadContexts & (request.topFrame ? kTopFrame : kChildFrame))) return false;
  if (source.action == ActionType::MakeHttps &&
      (!address.starts_with("http://") || RequestAddress::parse(address).explicitPort))
    return false;
  switch (source.condition) {
    case ContentRule::Condition::None:
      return true;
    case ContentRule::Condition::IfDomain:
    case ContentRule::Condition::UnlessDomain: {
      bool listed = false;
      for (const std::string& name : source.conditionValues)
        if (domainCovers(name, pageHost)) {
          listed = true;
          break;
        }
      return listed == (source.condition == ContentRule::Condition::IfDomain);
    }
    case ContentRule::Condition::IfTopUrl:
    case ContentRule::Condition::UnlessTopUrl: {
      bool listed = false;
      for (const UrlPattern& pattern : rule.topUrls)
        if (pattern.matches(pageAddress)) {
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

  const RequestAddress address = RequestAddress::parse(request.url);
  const RequestAddress page =
      request.pageUrl.empty() ? address : RequestAddress::parse(request.pageUrl);
  const bool firstParty = address.sameOrigin(page);
  const std::string& text = address.text;
  std::string& lowered = scratch.lowered;
  lowered = text;
  for (char& c : lowered) c = lower(c);
  auto fits = [&](std::uint32_t rule) {
    return conditionsFit(rules_[rule], request, text, page.text, page.host, firstParty) &&
           patternMatches(rules_[rule].pattern, text, lowered, scratch);
  };

  // Patterns whose literal is in the address, and those no index finds.
  const std::size_t n = lowered.size();
  for (std::size_t p = 0; p + 2 <= n; ++p) {
    std::uint64_t key = 0;
    std::size_t length = 0;
    for (std::size_t which = kPieceLengthCount; which-- > 0;) {
      const std::size_t wanted = kPieceLengths[which];
      if (p + wanted > n) break;
      for (; length < wanted; ++length)
        key |= std::uint64_t{static_cast<unsigned char>(lowered[p + length])} << (8 * length);
      const std::uint64_t marked = key | marker(wanted);
      const std::size_t bit = which * kFilterWords * 64 + filterBit(marked);
      if (!((literalFilter_[bit / 64] >> (bit % 64)) & 1)) continue;
      const std::uint32_t* range = literalIndex_.find(marked);
      if (!range) continue;
      const auto [begin, end] = literalRanges_[*range];
      bool literalHere = false;
      for (std::uint32_t e = begin; e < end; ++e) {
        const LiteralEntry& entry = literalEntries_[e];
        const std::size_t start = p - entry.offset;
        const std::string& in = entry.caseSensitive ? text : lowered;
        if (!entry.sameAsPrevious)
          literalHere =
              entry.offset <= p && start + entry.length <= n &&
              equalBytes(in.data() + start, literalText_.data() + entry.text, entry.length);
        if (!literalHere) continue;
        // The runs next to the literal, where the pattern puts them.
        const char* next = literalText_.data() + entry.text + entry.length;
        const auto at = static_cast<std::ptrdiff_t>(start);
        if (entry.nextLength && !literalWithin(in, {next, entry.nextLength}, at + entry.length,
                                               entry.nextGapMin, entry.nextGapMax))
          continue;
        if (entry.previousLength &&
            !literalWithin(in, {next + entry.nextLength, entry.previousLength}, at,
                           -entry.previousGapMax - entry.previousLength,
                           -entry.previousGapMin - entry.previousLength))
          continue;
        if (scratch.patternSeen[entry.pattern] == epoch) continue;
        scratch.patternSeen[entry.pattern] = epoch;
        scratch.patterns.push_back(entry.pattern);
      }
    }
  }
  for (std::uint32_t pattern : tryAlways_) scratch.patterns.push_back(pattern);
  for (std::uint32_t pattern : scratch.patterns) {
    if (!patternMatches(pattern, text, lowered, scratch)) continue;
    for (std::uint32_t rule : patterns_[pattern].rules)
      if (conditionsFit(rules_[rule], request, text, page.text, page.host, firstParty))
        scratch.matched.push_back(rule);
  }

  // Rules limited to the page's domain, and the everywhere rules its domain may exclude.
  forEachDomainOf(page.host, [&](std::string_view domain) {
    const DomainRules* rules = findDomainRules(domain);
    if (!rules) return;
    for (std::uint32_t rule : rules->ifRules)
      if (scratch.ruleSeen[rule] != epoch) {
        scratch.ruleSeen[rule] = epoch;
        if (fits(rule)) scratch.matched.push_back(rule);
      }
    for (std::uint32_t rule : rules->unlessRules) scratch.mayBeExcluded[rule] = epoch;
  });
  std::vector<std::uint32_t>& matched = scratch.matched;
  std::sort(matched.begin(), matched.end());

  // Rules that fit every address, merged in order.
  const unsigned typeIndex = static_cast<unsigned>(__builtin_ctz(request.resourceType | 0x8000));
  if (typeIndex < kResourceTypeCount) {
    const std::vector<std::uint32_t>& everywhere =
        everywhere_[bucketOf(typeIndex, firstParty, request.topFrame)];
    const std::size_t before = matched.size();
    for (std::uint32_t rule : everywhere)
      if (scratch.mayBeExcluded[rule] != epoch || fits(rule)) matched.push_back(rule);
    std::inplace_merge(matched.begin(), matched.begin() + static_cast<std::ptrdiff_t>(before),
                       matched.end());
  }

  ContentMatch result;
  std::size_t from = 0;
  for (std::size_t i = matched.size(); i-- > 0;)
    if (source_[matched[i]].action == ActionType::IgnorePreviousRules) {
      result.ignoredBefore = matched[i];
      from = i + 1;
      break;
    }
  result.rules.reserve(matched.size() - from);
  for (std::size_t i = from; i < matched.size(); ++i) {
    const ContentRule& rule = source_[matched[i]];
    switch (rule.action) {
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
        result.selectors.push_back(rule.selector);
        break;
      case ActionType::IgnorePreviousRules:
        break;
    }
    result.rules.push_back(matched[i]);
  }
  return result;
}

}  // namespace vantrel
