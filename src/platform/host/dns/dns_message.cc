/*
 * Turns DNS wire bytes into ldns packets and back, and decides what a reply contains. Queries
 * enter through readQuery() and upstream replies through readUpstreamReply(), which matches them
 * to the question read before; replyWith() then fits an answer to the client, and replyTo() does
 * the same for a cached one after lowering its TTLs. There is no shared state, but withId() and
 * replyWith() change the packets passed to them.
 */
#include "platform/host/dns/dns_message.h"

#include <algorithm>
#include <cstdlib>

namespace vantrel {

namespace {

// The LDNS_*_WIRE macros read the header without a bounds check, so the size is compared with this
// first.
constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kPlainUdpLimit = 512;

struct RdfDeleter {
  void operator()(ldns_rdf* rdf) const { ldns_rdf_deep_free(rdf); }
};

// The name of a domain-name field, lowercase and dotted ("" for the root).
std::string nameOf(const ldns_rdf* owner) {
  std::string name;
  const std::uint8_t* data = ldns_rdf_data(owner);
  const std::size_t size = ldns_rdf_size(owner);
  for (std::size_t at = 0; at < size && data[at] != 0;) {
    const std::size_t length = data[at++];
    if (at + length > size) break;
    if (!name.empty()) name.push_back('.');
    for (std::size_t i = 0; i < length; ++i) {
      const char c = static_cast<char>(data[at + i]);
      name.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    at += length;
  }
  return name;
}

Wire wireOf(const ldns_pkt* packet) {
  std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
  // ldns allocates the bytes, so they are freed on both paths. An empty Wire tells callers that
  // encoding failed.
  if (ldns_pkt2wire(&bytes, packet, &size) != LDNS_STATUS_OK) {
    std::free(bytes);
    return {};
  }
  Wire wire(bytes, bytes + size);
  std::free(bytes);
  return wire;
}

// A reply to `query` without records: its id, flags and question.
Packet emptyReply(const ldns_pkt* query, ldns_pkt_rcode rcode) {
  Packet reply(ldns_pkt_new());
  ldns_pkt_set_id(reply.get(), ldns_pkt_id(query));
  ldns_pkt_set_qr(reply.get(), true);
  ldns_pkt_set_opcode(reply.get(), LDNS_PACKET_QUERY);
  ldns_pkt_set_rd(reply.get(), ldns_pkt_rd(query));
  ldns_pkt_set_cd(reply.get(), ldns_pkt_cd(query));
  ldns_pkt_set_ra(reply.get(), true);
  ldns_pkt_set_rcode(reply.get(), rcode);
  if (const ldns_rr_list* question = ldns_pkt_question(query)) {
    for (std::size_t i = 0; i < ldns_rr_list_rr_count(question); ++i)
      ldns_pkt_push_rr(reply.get(), LDNS_SECTION_QUESTION,
                       ldns_rr_clone(ldns_rr_list_rr(question, i)));
  }
  // A UDP size above zero makes ldns write an EDNS record, which a client that sent none must not
  // get.
  if (ldns_pkt_edns(query)) ldns_pkt_set_edns_udp_size(reply.get(), 1232);
  return reply;
}

// A FORMERR or NOTIMP reply to a message ldns could not read as a query: the id and operation
// code from its header, read by ldns.
Wire refusal(const std::uint8_t* data, ldns_pkt_rcode rcode) {
  Packet reply(ldns_pkt_new());
  ldns_pkt_set_id(reply.get(), LDNS_ID_WIRE(data));
  ldns_pkt_set_qr(reply.get(), true);
  ldns_pkt_set_opcode(reply.get(), static_cast<ldns_pkt_opcode>(LDNS_OPCODE_WIRE(data)));
  ldns_pkt_set_rd(reply.get(), LDNS_RD_WIRE(data) != 0);
  ldns_pkt_set_ra(reply.get(), true);
  ldns_pkt_set_rcode(reply.get(), rcode);
  return wireOf(reply.get());
}

void lowerTtls(ldns_rr_list* records, std::uint32_t age) {
  if (!records) return;
  for (std::size_t i = 0; i < ldns_rr_list_rr_count(records); ++i) {
    ldns_rr* record = ldns_rr_list_rr(records, i);
    const std::uint32_t ttl = ldns_rr_ttl(record);
    // With an age of 120, a TTL of 300 becomes 180 and one of 60 becomes 0; plain unsigned
    // subtraction would wrap to a huge value.
    ldns_rr_set_ttl(record, ttl > age ? ttl - age : 0);
  }
}

std::optional<std::uint32_t> shortestTtl(const ldns_rr_list* records,
                                         std::optional<std::uint32_t> shortest) {
  if (!records) return shortest;
  for (std::size_t i = 0; i < ldns_rr_list_rr_count(records); ++i) {
    const std::uint32_t ttl = ldns_rr_ttl(ldns_rr_list_rr(records, i));
    shortest = shortest ? std::min(*shortest, ttl) : ttl;
  }
  return shortest;
}

}  // namespace

ReadQuery readQuery(const std::uint8_t* data, std::size_t size) {
  ReadQuery read;
  // Replies are not answered, or two servers could keep answering each other.
  if (size < kHeaderSize || LDNS_QR_WIRE(data)) return read;
  if (LDNS_OPCODE_WIRE(data) != LDNS_PACKET_QUERY) {
    read.outcome = ReadQuery::Outcome::Refuse;
    read.reply = refusal(data, LDNS_RCODE_NOTIMPL);
    return read;
  }
  ldns_pkt* parsed = nullptr;
  const ldns_status status = ldns_wire2pkt(&parsed, data, size);
  // Takes ownership before the checks, so each return frees the packet. Both the count in the
  // header and the questions actually read must be 1, which lets later code use question 0
  // unchecked.
  read.packet.reset(parsed);
  if (status != LDNS_STATUS_OK || !parsed || ldns_pkt_qdcount(parsed) != 1 ||
      ldns_rr_list_rr_count(ldns_pkt_question(parsed)) != 1) {
    read.packet.reset();
    read.outcome = ReadQuery::Outcome::Refuse;
    read.reply = refusal(data, LDNS_RCODE_FORMERR);
    return read;
  }
  const ldns_rr* question = ldns_rr_list_rr(ldns_pkt_question(parsed), 0);
  read.question.name = nameOf(ldns_rr_owner(question));
  read.question.type = ldns_rr_get_type(question);
  read.question.rrClass = ldns_rr_get_class(question);
  read.outcome = ReadQuery::Outcome::Query;
  return read;
}

Wire blockedAnswer(const ldns_pkt* query, BlockAnswer mode) {
  if (mode == BlockAnswer::NxDomain) return wireOf(emptyReply(query, LDNS_RCODE_NXDOMAIN).get());
  Packet reply = emptyReply(query, LDNS_RCODE_NOERROR);
  const ldns_rr* question = ldns_rr_list_rr(ldns_pkt_question(query), 0);
  const ldns_rr_type type = ldns_rr_get_type(question);
  // Other types get NOERROR without records, as an address would not fit them.
  if (type == LDNS_RR_TYPE_A || type == LDNS_RR_TYPE_AAAA) {
    ldns_rr* record = ldns_rr_new_frm_type(type);
    ldns_rr_set_owner(record, ldns_rdf_clone(ldns_rr_owner(question)));
    ldns_rr_set_class(record, ldns_rr_get_class(question));
    ldns_rr_set_ttl(record, kBlockedTtl);
    const bool v4 = type == LDNS_RR_TYPE_A;
    ldns_rr_set_rdf(
        record,
        ldns_rdf_new_frm_str(v4 ? LDNS_RDF_TYPE_A : LDNS_RDF_TYPE_AAAA, v4 ? "0.0.0.0" : "::"), 0);
    ldns_pkt_push_rr(reply.get(), LDNS_SECTION_ANSWER, record);
  }
  return wireOf(reply.get());
}

Wire errorAnswer(const ldns_pkt* query, ldns_pkt_rcode rcode) {
  return wireOf(emptyReply(query, rcode).get());
}

Wire withId(ldns_pkt* query, std::uint16_t id) {
  const std::uint16_t own = ldns_pkt_id(query);
  // The id is swapped only for the encoding. The client's own has to come back, because the reply
  // to the client copies it from this packet.
  ldns_pkt_set_id(query, id);
  Wire wire = wireOf(query);
  ldns_pkt_set_id(query, own);
  return wire;
}

std::size_t largestUdpReply(const ldns_pkt* query) {
  if (!ldns_pkt_edns(query)) return kPlainUdpLimit;
  // An advertised size below the plain limit counts as 512, so 100 gives 512 and 4096 stays 4096.
  return std::max<std::size_t>(kPlainUdpLimit, ldns_pkt_edns_udp_size(query));
}

Packet readUpstreamReply(const std::uint8_t* data, std::size_t size, std::uint16_t id,
                         const Question& question) {
  if (size < kHeaderSize || !LDNS_QR_WIRE(data) || LDNS_ID_WIRE(data) != id) return nullptr;
  ldns_pkt* parsed = nullptr;
  if (ldns_wire2pkt(&parsed, data, size) != LDNS_STATUS_OK) {
    ldns_pkt_free(parsed);
    return nullptr;
  }
  Packet reply(parsed);
  const ldns_rr_list* questions = ldns_pkt_question(parsed);
  if (ldns_rr_list_rr_count(questions) != 1) return nullptr;
  const ldns_rr* asked = ldns_rr_list_rr(questions, 0);
  // Both names went through nameOf(), so a difference in letter case does not reject the reply.
  if (ldns_rr_get_type(asked) != question.type || ldns_rr_get_class(asked) != question.rrClass ||
      nameOf(ldns_rr_owner(asked)) != question.name)
    return nullptr;
  return reply;
}

Wire replyWith(const ldns_pkt* query, ldns_pkt* answer, std::size_t largest) {
  ldns_pkt_set_id(answer, ldns_pkt_id(query));
  // Gives the client its own question back, letter case included. A clone is needed because each
  // packet frees its own records.
  ldns_rr_list_deep_free(ldns_pkt_question(answer));
  ldns_pkt_set_question(answer, ldns_rr_list_clone(ldns_pkt_question(query)));
  Wire wire = wireOf(answer);
  if (wire.size() <= largest) return wire;
  // Too large an answer is not cut but replaced by an empty one marked truncated, so a client with
  // a limit of 512 asks again over TCP, where up to 65535 bytes fit.
  Packet truncated = emptyReply(query, ldns_pkt_get_rcode(answer));
  ldns_pkt_set_tc(truncated.get(), true);
  return wireOf(truncated.get());
}

Wire replyTo(const ldns_pkt* query, const ldns_pkt* answer, std::uint32_t ageSeconds,
             std::size_t largest) {
  // Works on a clone, as the cached packet must keep its original TTLs for later hits.
  Packet reply(ldns_pkt_clone(answer));
  if (ageSeconds > 0) {
    lowerTtls(ldns_pkt_answer(reply.get()), ageSeconds);
    lowerTtls(ldns_pkt_authority(reply.get()), ageSeconds);
    lowerTtls(ldns_pkt_additional(reply.get()), ageSeconds);
  }
  return replyWith(query, reply.get(), largest);
}

std::optional<std::uint32_t> cacheLifetime(const ldns_pkt* answer) {
  if (ldns_pkt_tc(answer)) return std::nullopt;
  const ldns_pkt_rcode rcode = ldns_pkt_get_rcode(answer);
  if (rcode != LDNS_RCODE_NOERROR && rcode != LDNS_RCODE_NXDOMAIN) return std::nullopt;
  std::optional<std::uint32_t> lifetime;
  // An answer lives as long as its shortest record: TTLs of 300 and 60 give 60.
  if (rcode == LDNS_RCODE_NOERROR && ldns_pkt_ancount(answer) > 0) {
    lifetime = shortestTtl(ldns_pkt_answer(answer), lifetime);
    lifetime = shortestTtl(ldns_pkt_authority(answer), lifetime);
    lifetime = shortestTtl(ldns_pkt_additional(answer), lifetime);
  } else {
    const ldns_rr_list* authority = ldns_pkt_authority(answer);
    for (std::size_t i = 0; authority && i < ldns_rr_list_rr_count(authority); ++i) {
      const ldns_rr* record = ldns_rr_list_rr(authority, i);
      // Negative answers take their lifetime from the first complete SOA record, as the smaller of
      // its TTL and its seventh field: 3600 and 900 give 900. Without one they are not cached.
      if (ldns_rr_get_type(record) != LDNS_RR_TYPE_SOA || ldns_rr_rd_count(record) < 7) continue;
      const std::uint32_t minimum = ldns_rdf2native_int32(ldns_rr_rdf(record, 6));
      lifetime = std::min(ldns_rr_ttl(record), minimum);
      break;
    }
  }
  if (lifetime && *lifetime == 0) return std::nullopt;
  return lifetime;
}

}  // namespace vantrel
