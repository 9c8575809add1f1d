/*
 * Runs a small DNS server on the loopback address inside the test process. The constructor binds
 * the sockets and then starts one thread for each UDP socket and one for TCP. Each thread polls
 * its socket together with the shared stop descriptor, has the reply built by one common function,
 * counts the query and sends the reply. Only the count maps change while the threads run, so they
 * alone need the mutex. The destructor signals the stop descriptor, joins the threads and then
 * closes the sockets.
 */
#include "support/test_dns_upstream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "platform/host/dns/dns_message.h"

namespace vantrel::testing {

namespace {

// An A record takes at least 16 bytes on the wire even with its name compressed, so 40 of them
// need 640 bytes, above the 512 of a plain UDP reply.
constexpr int kBigRecords = 40;

// The name is cloned because the record owns its owner field, while `question` stays with the
// packet it came from. The caller hands the record on to a packet.
ldns_rr* aRecord(const ldns_rr* question, std::uint32_t ttl, std::uint8_t last) {
  ldns_rr* record = ldns_rr_new_frm_type(LDNS_RR_TYPE_A);
  ldns_rr_set_owner(record, ldns_rdf_clone(ldns_rr_owner(question)));
  ldns_rr_set_ttl(record, ttl);
  const std::uint8_t address[4] = {192, 0, 2, last};
  ldns_rr_set_rdf(record, ldns_rdf_new_frm_data(LDNS_RDF_TYPE_A, 4, address), 0);
  return record;
}

ldns_rr* soaRecord(std::uint32_t ttl) {
  ldns_rr* record = nullptr;
  // The time to live goes in twice, as the record's own and as the SOA minimum, because a resolver
  // caches a negative answer for the smaller of the two. With 300, both are 300.
  const std::string text = "test. " + std::to_string(ttl) +
                           " IN SOA ns.test. admin.test. 1 3600 600 86400 " + std::to_string(ttl);
  ldns_rr_new_frm_str(&record, text.c_str(), 0, nullptr, nullptr);
  return record;
}

// The answer to `query` (nothing for what is not a query), and the name it asked.
Wire answerOf(const std::uint8_t* data, std::size_t size, bool overTcp, std::uint32_t ttl,
              std::string& name) {
  ReadQuery read = readQuery(data, size);
  // An empty Wire means no reply: the UDP loop then skips the message and the TCP loop closes the
  // connection.
  if (read.outcome != ReadQuery::Outcome::Query) return {};
  name = read.question.name;
  // Cloning the query keeps its id and question, by which the client matches the reply.
  Packet reply(ldns_pkt_clone(read.packet.get()));
  ldns_pkt_set_qr(reply.get(), true);
  ldns_pkt_set_ra(reply.get(), true);
  const ldns_rr* question = ldns_rr_list_rr(ldns_pkt_question(read.packet.get()), 0);
  // The prefix rules come before the type check, so they hold for every query type. `rfind` from
  // position 0 matches only at the start: "nx.test" fits, "a.nx.test" does not.
  if (name.rfind("nx.", 0) == 0) {
    ldns_pkt_set_rcode(reply.get(), LDNS_RCODE_NXDOMAIN);
    ldns_pkt_push_rr(reply.get(), LDNS_SECTION_AUTHORITY, soaRecord(ttl));
  } else if (name.rfind("big.", 0) == 0 && !overTcp) {
    // The truncation flag tells the client to ask again over TCP, where the next branch gives the
    // full answer.
    ldns_pkt_set_tc(reply.get(), true);
  } else if (name.rfind("big.", 0) == 0) {
    for (int i = 1; i <= kBigRecords; ++i)
      ldns_pkt_push_rr(reply.get(), LDNS_SECTION_ANSWER,
                       aRecord(question, ttl, static_cast<std::uint8_t>(i)));
  } else if (read.question.type == LDNS_RR_TYPE_A) {
    // A name read as "example.com" has 11 characters and gets 192.0.2.11. Queries of other types
    // fall through to a successful reply without records.
    ldns_pkt_push_rr(reply.get(), LDNS_SECTION_ANSWER,
                     aRecord(question, ttl, static_cast<std::uint8_t>(name.size())));
  }
  std::uint8_t* bytes = nullptr;
  std::size_t length = 0;
  // A failed conversion ends as an empty Wire too, so nothing is sent.
  if (ldns_pkt2wire(&bytes, reply.get(), &length) != LDNS_STATUS_OK) length = 0;
  Wire wire(bytes, bytes + length);
  std::free(bytes);
  return wire;
}

// False at the end of the stream, or when `stop` is signalled first.
bool readFully(int fd, int stop, std::uint8_t* data, std::size_t size) {
  // TCP may deliver a message in pieces, so this goes on until `size` bytes have come. A size of 0
  // succeeds without waiting.
  while (size > 0) {
    pollfd waits[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0) continue;
    // Stop is checked before the data, so a client that keeps sending cannot hold up the
    // destructor.
    if (waits[1].revents) return false;
    const ssize_t got = ::recv(fd, data, size, 0);
    if (got <= 0) return false;
    data += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

TestDnsUpstream::TestDnsUpstream(std::uint32_t ttl, int threads) : ttl_(ttl) {
  stop_ = ::eventfd(0, EFD_CLOEXEC);
  const int yes = 1;
  // The UDP sockets pick a free port and TCP takes the same one; should another program hold it
  // for TCP, pick again.
  for (int tries = 0; tries < 20 && port_ == 0; ++tries) {
    for (int fd : udp_) ::close(fd);
    udp_.clear();
    if (tcp_ >= 0) ::close(tcp_);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < threads; ++i) {
      const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
      ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
      // The first bind uses port 0 and the system picks one. Reading it back into `address` makes
      // the later UDP sockets and the TCP socket ask for that same port, which SO_REUSEPORT lets
      // the UDP sockets share.
      socklen_t length = sizeof address;
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
      udp_.push_back(fd);
    }
    tcp_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::setsockopt(tcp_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(tcp_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(tcp_, 16) == 0)
      port_ = ntohs(address.sin_port);
  }
  // Threads start last, when the descriptors they read no longer change.
  for (int fd : udp_) threads_.emplace_back([this, fd] { serveUdp(fd); });
  threads_.emplace_back([this] { serveTcp(); });
}

TestDnsUpstream::~TestDnsUpstream() {
  const std::uint64_t one = 1;
  // No thread reads the eventfd, so it stays readable and this one write wakes them all. Closing
  // waits for the joins, so no thread polls a closed descriptor.
  [[maybe_unused]] ssize_t written = ::write(stop_, &one, sizeof one);
  for (std::thread& thread : threads_) thread.join();
  for (int fd : udp_) ::close(fd);
  ::close(tcp_);
  ::close(stop_);
}

void TestDnsUpstream::count(const std::string& name, bool overTcp) {
  std::lock_guard lock(countsMutex_);
  ++(overTcp ? tcpCounts_ : udpCounts_)[name];
}

int TestDnsUpstream::udpQueries(const std::string& name) const {
  std::lock_guard lock(countsMutex_);
  // `find` rather than `[]`, so that asking about an unseen name gives 0 without adding an entry.
  const auto found = udpCounts_.find(name);
  return found == udpCounts_.end() ? 0 : found->second;
}

int TestDnsUpstream::tcpQueries(const std::string& name) const {
  std::lock_guard lock(countsMutex_);
  const auto found = tcpCounts_.find(name);
  return found == tcpCounts_.end() ? 0 : found->second;
}

void TestDnsUpstream::serveUdp(int fd) {
  std::vector<std::uint8_t> buffer(65535);
  while (true) {
    pollfd waits[2] = {{fd, POLLIN, 0}, {stop_, POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0) continue;
    if (waits[1].revents) return;
    sockaddr_storage from{};
    socklen_t length = sizeof from;
    // Poll can report a datagram that is then dropped. Without MSG_DONTWAIT the thread could block
    // here and miss the stop signal.
    const ssize_t got = ::recvfrom(fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &length);
    if (got <= 0) continue;
    std::string name;
    const Wire reply = answerOf(buffer.data(), static_cast<std::size_t>(got), false, ttl_, name);
    if (reply.empty()) continue;
    // Counted before sending, so a test that has its reply already sees the query in the count.
    count(name, false);
    ::sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
  }
}

void TestDnsUpstream::serveTcp() {
  while (true) {
    pollfd waits[2] = {{tcp_, POLLIN, 0}, {stop_, POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0) continue;
    if (waits[1].revents) return;
    const int connection = ::accept4(tcp_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    // One connection at a time, until the client closes it.
    while (true) {
      std::uint8_t prefix[2];
      // On stop this leaves the inner loop, the connection is closed, and the outer poll sees the
      // same signal and returns.
      if (!readFully(connection, stop_, prefix, sizeof prefix)) break;
      // Each message follows its length in two bytes, high byte first: 0x01 0x02 means 258 bytes.
      std::vector<std::uint8_t> message(ldns_read_uint16(prefix));
      if (!readFully(connection, stop_, message.data(), message.size())) break;
      std::string name;
      const Wire reply = answerOf(message.data(), message.size(), true, ttl_, name);
      if (reply.empty()) break;
      count(name, true);
      std::vector<std::uint8_t> frame(2 + reply.size());
      ldns_write_uint16(frame.data(), static_cast<std::uint16_t>(reply.size()));
      std::memcpy(frame.data() + 2, reply.data(), reply.size());
      // MSG_NOSIGNAL turns a client that has gone away into an error here, instead of a SIGPIPE
      // that would end the test process.
      if (::send(connection, frame.data(), frame.size(), MSG_NOSIGNAL) < 0) break;
    }
    ::close(connection);
  }
}

}  // namespace vantrel::testing
