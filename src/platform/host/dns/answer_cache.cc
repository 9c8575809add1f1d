/*
 * Keeps answers in a list ordered by use, with a map from key to list position, so that lookup,
 * refresh and eviction need no scan. Both containers change together.
 */
#include "platform/host/dns/answer_cache.h"

#include <cmath>

namespace vantrel {

std::string AnswerCache::keyOf(const Question& question, const ldns_pkt* query) {
  std::string key = question.name;
  key += '|' + std::to_string(question.type) + '|' + std::to_string(question.rrClass);
  if (ldns_pkt_edns_do(query)) key += "|do";
  if (ldns_pkt_cd(query)) key += "|cd";
  return key;
}

void AnswerCache::store(const std::string& key, Packet answer, std::uint32_t lifetimeSeconds,
                        double now) {
  if (capacity_ == 0 || lifetimeSeconds == 0) return;
  // The old entry must go first, as emplace would not overwrite its index.
  if (auto found = index_.find(key); found != index_.end()) {
    entries_.erase(found->second);
    index_.erase(found);
  }
  entries_.push_front(Entry{key, std::move(answer), now, now + lifetimeSeconds});
  index_.emplace(key, entries_.begin());
  while (entries_.size() > capacity_) {
    // Reads the key from the entry, so it precedes pop_back.
    index_.erase(entries_.back().key);
    entries_.pop_back();
  }
}

std::optional<AnswerCache::Hit> AnswerCache::find(const std::string& key, double now) {
  const auto found = index_.find(key);
  if (found == index_.end()) return std::nullopt;
  const auto entry = found->second;
  // Stored at 100 for 30 seconds, an answer is already expired at 130.
  if (now >= entry->expiresAt) {
    entries_.erase(entry);
    index_.erase(found);
    return std::nullopt;
  }
  // Splicing relinks the node, so the iterator in index_ stays valid.
  entries_.splice(entries_.begin(), entries_, entry);
  const double age = std::floor(now - entry->storedAt);
  return Hit{entry->answer.get(), age > 0 ? static_cast<std::uint32_t>(age) : 0};
}

}  // namespace vantrel
