#pragma once

// Before ldns, which otherwise defines bool, true and false as macros of its own.
#include <stdbool.h>
// clang-format off
#include <ldns/ldns.h>
// clang-format on

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

// DNS messages as the filter reads and writes them. Every message is parsed and built by ldns;
// nothing here reads or writes the wire format itself.

struct PacketDeleter {
  void operator()(ldns_pkt* packet) const { ldns_pkt_free(packet); }
};
using Packet = std::unique_ptr<ldns_pkt, PacketDeleter>;

using Wire = std::vector<std::uint8_t>;

// What a query asks.
struct Question {
  // Lowercase, without the trailing dot; "" for the root.
  std::string name;
  ldns_rr_type type = LDNS_RR_TYPE_A;
  ldns_rr_class rrClass = LDNS_RR_CLASS_IN;
};

// A message that came to the filter, read.
struct ReadQuery {
  enum class Outcome {
    // A query with one question: `packet` and `question` are set.
    Query,
    // Not answerable (garbled, no single question, not a standard query): answer with `reply`
    // (FORMERR or NOTIMP).
    Refuse,
    // Not even a header, or a reply rather than a query: send nothing.
    Drop,
  };
  Outcome outcome = Outcome::Drop;
  Packet packet;
  Question question;
  Wire reply;
};
ReadQuery readQuery(const std::uint8_t* data, std::size_t size);

// How a listed name is answered: NXDOMAIN, or "0.0.0.0" to A and "::" to AAAA queries (and no
// records to the other types).
enum class BlockAnswer { NxDomain, Zero };

// The time to live of the records in the answer to a listed name.
inline constexpr std::uint32_t kBlockedTtl = 60;

// The answer to `query` for a listed name.
Wire blockedAnswer(const ldns_pkt* query, BlockAnswer mode);
// An answer with no records and `rcode` (SERVFAIL when no upstream answered).
Wire errorAnswer(const ldns_pkt* query, ldns_pkt_rcode rcode);
// `query` as sent to an upstream, under the message id `id` (`query` keeps its own).
Wire withId(ldns_pkt* query, std::uint16_t id);

// The largest reply the client of `query` takes over UDP: 512 bytes, or what its EDNS record
// offers.
std::size_t largestUdpReply(const ldns_pkt* query);

// An upstream's reply to the query sent under `id` for `question`; nothing when it is something
// else (garbled, another id or question, not a reply).
Packet readUpstreamReply(const std::uint8_t* data, std::size_t size, std::uint16_t id,
                         const Question& question);

// The reply `answer` (from an upstream, or the cache) given to `query`: its id and question, every
// record's time to live lowered by `ageSeconds`. When that is longer than `largest` bytes, the
// header and question only, marked truncated, so that the client asks again over TCP.
Wire replyTo(const ldns_pkt* query, const ldns_pkt* answer, std::uint32_t ageSeconds,
             std::size_t largest);
// The same for an answer just received, which gets the query's id and question itself.
Wire replyWith(const ldns_pkt* query, ldns_pkt* answer, std::size_t largest);

// How long `answer` may be kept: the shortest time to live among its records, or for a negative
// answer (NXDOMAIN, or no records) the time its SOA record allows. Nothing for an answer that
// must not be kept (truncated, a failure, a negative answer without SOA, a time to live of 0).
std::optional<std::uint32_t> cacheLifetime(const ldns_pkt* answer);

}  // namespace vantrel
