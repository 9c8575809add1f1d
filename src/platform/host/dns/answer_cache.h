#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/host/dns/dns_message.h"

namespace vantrel {

// Upstream answers kept for as long as their records' times to live allow, so that a name asked
// again is answered without asking upstream. Holds at most `capacity` answers, dropping the one
// used least recently. Times are seconds on a steady clock, given by the caller.
//
// Not thread-safe.
class AnswerCache {
 public:
  explicit AnswerCache(std::size_t capacity) : capacity_(capacity) {}

  // The key of `query`, which asks `question`: the question and the flags that change what an
  // upstream answers (DNSSEC records wanted, checking disabled).
  static std::string keyOf(const Question& question, const ldns_pkt* query);

  // Keeps `answer` until `now` + `lifetimeSeconds`, replacing what the key held.
  void store(const std::string& key, Packet answer, std::uint32_t lifetimeSeconds, double now);

  struct Hit {
    const ldns_pkt* answer;  // valid until the cache is next changed
    std::uint32_t ageSeconds;
  };
  // The answer kept under `key` while it is still valid; an expired one is dropped.
  std::optional<Hit> find(const std::string& key, double now);

  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::string key;
    Packet answer;
    double storedAt;
    double expiresAt;
  };
  const std::size_t capacity_;
  // Most recently used first.
  std::list<Entry> entries_;
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

}  // namespace vantrel
