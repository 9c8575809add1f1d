/*
 * Checks how long a DNS answer may be cached and how the cache keeps, ages and drops answers.
 * Answers are built from record texts, and the lifetime is computed from them; the cache takes
 * that lifetime and the current time as plain numbers, so the tests need no waiting. Keys come
 * from the question and the query's flags, and an answer found in the cache is turned back into a
 * reply with its age taken off the times to live.
 */
#include "platform/host/dns/answer_cache.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

Packet packetOf(const std::vector<std::string>& answers, const std::vector<std::string>& authority,
                ldns_pkt_rcode rcode = LDNS_RCODE_NOERROR, bool truncated = false) {
  ldns_pkt* query = nullptr;
  ldns_pkt_query_new_frm_str(&query, "www.example.", LDNS_RR_TYPE_A, LDNS_RR_CLASS_IN, LDNS_RD);
  Packet packet(query);
  ldns_pkt_set_qr(query, true);
  ldns_pkt_set_rcode(query, rcode);
  ldns_pkt_set_tc(query, truncated);
  auto push = [&](const std::vector<std::string>& records, ldns_pkt_section section) {
    for (const std::string& text : records) {
      ldns_rr* record = nullptr;
      // The 0 is the default time to live for a text without one; the texts used here each state
      // their own.
      EXPECT_EQ(ldns_rr_new_frm_str(&record, text.c_str(), 0, nullptr, nullptr), LDNS_STATUS_OK)
          << text;
      ldns_pkt_push_rr(query, section, record);
    }
  };
  push(answers, LDNS_SECTION_ANSWER);
  push(authority, LDNS_SECTION_AUTHORITY);
  return packet;
}

// The record's own time to live is 900 and its minimum, the last field, is 300. A negative answer
// may be kept for the smaller of the two, here 300.
const char* kSoa = "example. 900 IN SOA ns.example. admin.example. 1 3600 600 86400 300";

TEST(CacheLifetime, TheShortestTimeToLiveOrWhatTheSoaAllows) {
  struct Case {
    const char* name;
    Packet answer;
    // Nothing means that the answer must not be cached. Authority records count as well: 300 and
    // 30 in the answer section with 10 in the authority section give 10.
    std::optional<std::uint32_t> lifetime;
  } cases[] = {
      {"one record", packetOf({"www.example. 120 IN A 192.0.2.1"}, {}), 120},
      {"the shortest of several",
       packetOf({"www.example. 300 IN CNAME cdn.example.", "cdn.example. 30 IN A 192.0.2.1"},
                {"example. 10 IN NS ns.example."}),
       10},
      {"NXDOMAIN: the SOA's minimum", packetOf({}, {kSoa}, LDNS_RCODE_NXDOMAIN), 300},
      {"no records: the SOA's own time when shorter",
       packetOf({}, {"example. 60 IN SOA ns.example. admin.example. 1 3600 600 86400 300"}), 60},
      {"NXDOMAIN without SOA", packetOf({}, {}, LDNS_RCODE_NXDOMAIN), std::nullopt},
      {"no records without SOA", packetOf({}, {}), std::nullopt},
      {"SERVFAIL", packetOf({}, {kSoa}, LDNS_RCODE_SERVFAIL), std::nullopt},
      {"REFUSED", packetOf({"www.example. 120 IN A 192.0.2.1"}, {}, LDNS_RCODE_REFUSED),
       std::nullopt},
      {"truncated", packetOf({"www.example. 120 IN A 192.0.2.1"}, {}, LDNS_RCODE_NOERROR, true),
       std::nullopt},
      {"a time to live of 0", packetOf({"www.example. 0 IN A 192.0.2.1"}, {}), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(cacheLifetime(c.answer.get()), c.lifetime) << c.name;
}

TEST(AnswerCache, KeepsAnAnswerForItsLifetimeAndAgesItsRecords) {
  AnswerCache cache(16);
  const Packet query = packetOf({}, {});
  // Stored at 1000 for 120 seconds, so it expires at 1120.
  cache.store("www", packetOf({"www.example. 120 IN A 192.0.2.1"}, {}), 120, 1000);

  const auto early = cache.find("www", 1030.5);
  ASSERT_TRUE(early);
  // The age is cut to whole seconds: 1030.5 - 1000 = 30.5 gives 30, and the reply's time to live
  // is 120 - 30 = 90.
  EXPECT_EQ(early->ageSeconds, 30u);
  ldns_pkt* replied = nullptr;
  const Wire wire = replyTo(query.get(), early->answer, early->ageSeconds, 512);
  ASSERT_EQ(ldns_wire2pkt(&replied, wire.data(), wire.size()), LDNS_STATUS_OK);
  const Packet reply(replied);
  EXPECT_EQ(ldns_rr_ttl(ldns_rr_list_rr(ldns_pkt_answer(replied), 0)), 90u);

  EXPECT_TRUE(cache.find("www", 1119.9));
  EXPECT_FALSE(cache.find("www", 1120));
  // Asked with a time inside the lifetime, so only an entry that was really removed at 1120 can be
  // missing.
  EXPECT_FALSE(cache.find("www", 1000)) << "an expired answer is gone";
  EXPECT_EQ(cache.size(), 0u);
}

TEST(AnswerCache, DropsTheLeastRecentlyUsedWhenFull) {
  AnswerCache cache(2);
  cache.store("a", packetOf({"www.example. 60 IN A 192.0.2.1"}, {}), 60, 0);
  cache.store("b", packetOf({"www.example. 60 IN A 192.0.2.2"}, {}), 60, 0);
  // The lookup makes a the more recently used of the two, so storing c in a cache of two drops b,
  // although b was stored later.
  EXPECT_TRUE(cache.find("a", 1));
  cache.store("c", packetOf({"www.example. 60 IN A 192.0.2.3"}, {}), 60, 2);
  EXPECT_TRUE(cache.find("a", 3));
  EXPECT_FALSE(cache.find("b", 3));
  EXPECT_TRUE(cache.find("c", 3));
  EXPECT_EQ(cache.size(), 2u);
}

TEST(AnswerCache, KeysTellQuestionsAndDnssecFlagsApart) {
  ldns_pkt* plain = nullptr;
  ldns_pkt_query_new_frm_str(&plain, "www.example.", LDNS_RR_TYPE_A, LDNS_RR_CLASS_IN, LDNS_RD);
  const Packet plainQuery(plain);
  // A clone differs from the plain query in nothing but the flag set next, so the keys can only
  // differ because of it.
  const Packet dnssecQuery(ldns_pkt_clone(plain));
  ldns_pkt_set_edns_do(dnssecQuery.get(), true);
  const Question a{"www.example", LDNS_RR_TYPE_A, LDNS_RR_CLASS_IN};
  const Question aaaa{"www.example", LDNS_RR_TYPE_AAAA, LDNS_RR_CLASS_IN};
  EXPECT_EQ(AnswerCache::keyOf(a, plain), AnswerCache::keyOf(a, plain));
  EXPECT_NE(AnswerCache::keyOf(a, plain), AnswerCache::keyOf(aaaa, plain));
  EXPECT_NE(AnswerCache::keyOf(a, plain), AnswerCache::keyOf(a, dnssecQuery.get()));
}

}  // namespace
}  // namespace vantrel
