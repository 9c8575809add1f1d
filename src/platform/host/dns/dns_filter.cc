/*
 * Serves DNS on loopback from one epoll loop: each readable query is refused, blocked, answered
 * from the cache, or parked in pending_ and sent to the upstreams in turn. A parked query is known
 * by its serial, which ties together its upstream message id, its deadlines and its TCP exchange.
 * UDP replies gather in outgoing_ until a batch is full or the loop pass ends, while TCP replies
 * go through their connection's output. open() must have succeeded before run(), and other threads
 * reach the loop only through stopping_, newList_ and the wake_ descriptor.
 */
#include "platform/host/dns/dns_filter.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

namespace vantrel {

namespace {

enum Kind : std::uint64_t {
  kUdpListener = 1,
  kTcpListener,
  kWake,
  kUpstreamUdp,
  kUpstreamTcp,
  kClientTcp,
};
constexpr int kKindShift = 56;
constexpr std::uint64_t kIdMask = (std::uint64_t{1} << kKindShift) - 1;

// Packs both into the 64 bits epoll hands back: kClientTcp (6) with id 5 gives 0x0600000000000005,
// from which run() shifts out the 6 and masks out the 5. Ids are connection numbers, serials or
// upstream indexes, not descriptors, so an event for a connection already closed finds nothing
// instead of a newcomer under the same descriptor.
std::uint64_t tagOf(Kind kind, std::uint64_t id) {
  return (static_cast<std::uint64_t>(kind) << kKindShift) | (id & kIdMask);
}

constexpr std::size_t kLargestMessage = 65535;
// Datagrams read and written per system call.
constexpr std::size_t kBatch = 64;
// Room for a query with a large EDNS record; a longer datagram arrives cut (and is malformed).
constexpr std::size_t kLargestQueryDatagram = 4096;
// Socket buffers for bursts of many clients (the system may grant less).
constexpr int kSocketBufferBytes = 4 << 20;
constexpr std::size_t kMostTcpClients = 256;
constexpr std::size_t kTcpLengthSize = 2;

double steadyNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void enlargeBuffers(int fd) {
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kSocketBufferBytes, sizeof kSocketBufferBytes);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSocketBufferBytes, sizeof kSocketBufferBytes);
}

// Leaves -1 behind, so a second call does nothing. bind() relies on that when it starts another
// try.
void closeDescriptor(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The TCP form of a message: its length, then the message.
Wire framed(const Wire& message) {
  Wire frame(kTcpLengthSize + message.size());
  ldns_write_uint16(frame.data(), static_cast<std::uint16_t>(message.size()));
  std::memcpy(frame.data() + kTcpLengthSize, message.data(), message.size());
  return frame;
}

// The first whole message of a TCP stream, taken off `input`; nothing while it is incomplete.
std::optional<Wire> takeMessage(Wire& input) {
  if (input.size() < kTcpLengthSize) return std::nullopt;
  // After 0x00 0x1D, which announces 29 bytes, nothing is taken until 31 are there. A length of 0
  // gives an empty message, not nothing; answer() drops it as too short for a header.
  const std::size_t length = ldns_read_uint16(input.data());
  if (input.size() < kTcpLengthSize + length) return std::nullopt;
  Wire message(input.begin() + kTcpLengthSize, input.begin() + kTcpLengthSize + length);
  input.erase(input.begin(), input.begin() + kTcpLengthSize + length);
  return message;
}

// Writes what it can of `output` to a non-blocking socket; false when the socket failed.
bool flush(int fd, Wire& output) {
  while (!output.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error; without it SIGPIPE could end the
    // process.
    const ssize_t sent = ::send(fd, output.data(), output.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    // A full socket is no failure: the rest stays in `output`, and the callers ask epoll for
    // EPOLLOUT while some is left.
    if (sent < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
    output.erase(output.begin(), output.begin() + sent);
  }
  return true;
}

// Reads what the non-blocking socket has into `input`; false at its end or when it failed.
bool drain(int fd, Wire& input) {
  std::uint8_t chunk[4096];
  while (true) {
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
    if (got == 0) return false;
    input.insert(input.end(), chunk, chunk + got);
    // Bounds what one peer can pile up to two of the largest framed messages, 131074 bytes.
    if (input.size() > 2 * (kLargestMessage + kTcpLengthSize)) return false;
  }
}

}  // namespace

// One query's retry over TCP, owned by its Pending. Destroying it closes the descriptor, which
// also takes it out of the epoll set, so no step unregisters it.
struct DnsFilter::TcpExchange {
  int fd = -1;
  Wire output;
  Wire input;
  ~TcpExchange() { closeDescriptor(fd); }
};

struct DnsFilter::ClientConnection {
  int fd = -1;
  Wire input;
  Wire output;
  double lastHeard = 0;
  ~ClientConnection() { closeDescriptor(fd); }
};

// list_ starts out empty rather than null, so answer() can ask it before the first setList().
// cache_ reads options_, which must stay declared before it.
DnsFilter::DnsFilter(DnsFilterOptions options, FilterCounters& counters)
    : options_(std::move(options)),
      counters_(counters),
      list_(std::make_shared<DomainList>()),
      cache_(options_.cacheCapacity),
      buffer_(kLargestMessage),
      batchBuffer_(kBatch * kLargestQueryDatagram) {
  std::uint32_t seed = 0;
  if (::getrandom(&seed, sizeof seed, 0) != sizeof seed)
    seed = static_cast<std::uint32_t>(::getpid());
  random_.seed(seed);
}

// run() must have returned by now, as this closes the descriptors it works on. The definition
// stays below the two structs above, whose complete types are needed to delete them.
DnsFilter::~DnsFilter() {
  pending_.clear();
  connections_.clear();
  for (UpstreamSocket& upstream : upstreams_) closeDescriptor(upstream.fd);
  closeDescriptor(udp_);
  closeDescriptor(tcp_);
  closeDescriptor(wake_);
  closeDescriptor(epoll_);
}

std::unique_ptr<DnsFilter> DnsFilter::open(DnsFilterOptions options, FilterCounters& counters,
                                           std::string& error) {
  std::unique_ptr<DnsFilter> filter(new DnsFilter(std::move(options), counters));
  if (!filter->bind(error)) return nullptr;
  return filter;
}

void DnsFilter::watch(int fd, std::uint64_t tag, std::uint32_t events) {
  epoll_event event{};
  event.events = events;
  event.data.u64 = tag;
  // A descriptor already in the set gets its events and tag replaced, so callers can repeat the
  // call freely.
  if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0 && errno == EEXIST)
    ::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &event);
}

bool DnsFilter::bind(std::string& error) {
  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (epoll_ < 0 || wake_ < 0) {
    error = std::string("cannot make the event loop: ") + std::strerror(errno);
    return false;
  }
  // With port 0 the UDP socket picks the port, and TCP takes the same one; should another
  // program hold it for TCP, pick again.
  for (int tries = 0; tries < (options_.port == 0 ? 20 : 1); ++tries) {
    closeDescriptor(udp_);
    closeDescriptor(tcp_);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(options_.port));
    udp_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (udp_ < 0 || ::bind(udp_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      const int problem = errno;
      error = "cannot listen on UDP 127.0.0.1:" + std::to_string(options_.port) + ": " +
              std::strerror(problem);
      if (problem == EACCES)
        error += " (a port below 1024 needs cap_net_bind_service: see the README)";
      return false;
    }
    // Reads back the port really bound: with port 0, `address` may now name 40123, and the TCP
    // bind below asks for exactly that one.
    socklen_t length = sizeof address;
    ::getsockname(udp_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    enlargeBuffers(udp_);
    tcp_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(tcp_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (tcp_ >= 0 && ::bind(tcp_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(tcp_, 128) == 0) {
      error.clear();
      break;
    }
    error = "cannot listen on TCP 127.0.0.1:" + std::to_string(port_) + ": " + std::strerror(errno);
    closeDescriptor(tcp_);
  }
  if (tcp_ < 0) return false;

  // Checked once port_ is known, which for port 0 is only now. A filter asking itself would take
  // each forwarded query for a new one.
  for (const Upstream& upstream : options_.upstreams) {
    if (isFilterItself(upstream, port_)) {
      error = "the upstream " + upstream.text() + " is this filter itself";
      return false;
    }
  }
  for (const Upstream& upstream : options_.upstreams) {
    UpstreamSocket socket{upstream, -1, {}};
    socket.fd = ::socket(upstream.address.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // Connected, so that only this upstream's datagrams arrive and a closed port shows at once.
    if (socket.fd < 0 || ::connect(socket.fd, reinterpret_cast<const sockaddr*>(&upstream.address),
                                   upstream.length) != 0) {
      error = "cannot reach the upstream " + upstream.text() + ": " + std::strerror(errno);
      closeDescriptor(socket.fd);
      return false;
    }
    enlargeBuffers(socket.fd);
    upstreams_.push_back(std::move(socket));
  }
  watch(udp_, tagOf(kUdpListener, 0), EPOLLIN);
  watch(tcp_, tagOf(kTcpListener, 0), EPOLLIN);
  watch(wake_, tagOf(kWake, 0), EPOLLIN);
  // The tag holds the index, so upstreams_ must not be reordered or shortened once the loop runs.
  for (std::size_t i = 0; i < upstreams_.size(); ++i)
    watch(upstreams_[i].fd, tagOf(kUpstreamUdp, i), EPOLLIN);
  return true;
}

// The loop adopts the list at its next wake-up. Of several set before that only the last counts,
// and a null one leaves the old list in force.
void DnsFilter::setList(std::shared_ptr<const DomainList> list) {
  {
    std::lock_guard lock(newListMutex_);
    newList_ = std::move(list);
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t written = ::write(wake_, &one, sizeof one);
}

// The flag is set before the wake-up, so the woken loop sees it. Nothing clears it again: a later
// run() returns at once.
void DnsFilter::stop() {
  stopping_.store(true);
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t written = ::write(wake_, &one, sizeof one);
}

void DnsFilter::takeNewList() {
  std::uint64_t count = 0;
  // Resets the eventfd, which epoll would otherwise keep reporting. It has to precede taking the
  // list: done afterwards, it could swallow the wake-up for a list set in between, which would
  // then lie unused until the next one.
  [[maybe_unused]] ssize_t read = ::read(wake_, &count, sizeof count);
  std::shared_ptr<const DomainList> list;
  {
    std::lock_guard lock(newListMutex_);
    list = std::move(newList_);
  }
  if (list) list_ = std::move(list);
}

void DnsFilter::run() {
  epoll_event events[64];
  while (!stopping_.load()) {
    const int ready = ::epoll_wait(epoll_, events, 64, waitMilliseconds(steadyNow()));
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < ready; ++i) {
      const std::uint64_t tag = events[i].data.u64;
      const std::uint64_t id = tag & kIdMask;
      switch (static_cast<Kind>(tag >> kKindShift)) {
        case kUdpListener:
          readUdpQueries();
          break;
        case kTcpListener:
          acceptTcpClients();
          break;
        case kWake:
          takeNewList();
          break;
        case kUpstreamUdp:
          readUpstreamReplies(static_cast<std::size_t>(id));
          break;
        case kUpstreamTcp:
          serveTcpExchange(id, events[i].events);
          break;
        case kClientTcp:
          serveTcpClient(id, events[i].events);
          break;
      }
    }
    // Sending comes last because expired queries may end in SERVFAIL replies. Queued after the
    // send, those would sit through the next wait, which can last 60 seconds.
    const double now = steadyNow();
    expireDeadlines(now);
    closeIdleTcpClients(now);
    sendUdpReplies();
  }
}

// With TCP clients connected the loop wakes at least once a second to look for idle ones,
// otherwise once a minute. The wait is rounded up because 0.4 ms cut to 0 would keep the loop
// spinning until the deadline, while 1 ms sleeps past it.
int DnsFilter::waitMilliseconds(double now) const {
  double wait = connections_.empty() ? 60 : 1;
  if (!deadlines_.empty()) wait = std::min(wait, deadlines_.front().at - now);
  return wait <= 0 ? 0 : static_cast<int>(std::ceil(wait * 1000));
}

void DnsFilter::readUdpQueries() {
  mmsghdr messages[kBatch];
  iovec parts[kBatch];
  Client clients[kBatch];
  // Takes at most 8 x 64 = 512 datagrams a call, so a flood of queries cannot starve upstream
  // replies and deadlines. epoll reports unread data again, so the rest is only delayed.
  for (int round = 0; round < 8; ++round) {
    for (std::size_t i = 0; i < kBatch; ++i) {
      parts[i] = {batchBuffer_.data() + i * kLargestQueryDatagram, kLargestQueryDatagram};
      messages[i].msg_hdr = msghdr{};
      messages[i].msg_hdr.msg_name = &clients[i].address;
      messages[i].msg_hdr.msg_namelen = sizeof clients[i].address;
      messages[i].msg_hdr.msg_iov = &parts[i];
      messages[i].msg_hdr.msg_iovlen = 1;
    }
    const int got = ::recvmmsg(udp_, messages, kBatch, MSG_DONTWAIT, nullptr);
    if (got <= 0) return;
    for (int i = 0; i < got; ++i) {
      clients[i].length = messages[i].msg_hdr.msg_namelen;
      answer(static_cast<const std::uint8_t*>(parts[i].iov_base), messages[i].msg_len, clients[i]);
    }
    if (static_cast<std::size_t>(got) < kBatch) return;
  }
}

void DnsFilter::sendUdpReplies() {
  std::size_t sent = 0;
  while (sent < outgoing_.size()) {
    const std::size_t count = std::min(kBatch, outgoing_.size() - sent);
    mmsghdr messages[kBatch];
    iovec parts[kBatch];
    for (std::size_t i = 0; i < count; ++i) {
      Datagram& datagram = outgoing_[sent + i];
      parts[i] = {datagram.wire.data(), datagram.wire.size()};
      messages[i].msg_hdr = msghdr{};
      messages[i].msg_hdr.msg_name = &datagram.client.address;
      messages[i].msg_hdr.msg_namelen = datagram.client.length;
      messages[i].msg_hdr.msg_iov = &parts[i];
      messages[i].msg_hdr.msg_iovlen = 1;
    }
    // May send fewer than asked: when 3 of 5 go out, the next call starts with the fourth, and if
    // that fails at once it alone is skipped, so the loop moves on either way.
    const int done = ::sendmmsg(udp_, messages, static_cast<unsigned>(count), MSG_DONTWAIT);
    // A full buffer or a failing client: what could not go is dropped, as UDP may.
    sent += done > 0 ? static_cast<std::size_t>(done) : 1;
  }
  outgoing_.clear();
}

void DnsFilter::acceptTcpClients() {
  while (true) {
    const int fd = ::accept4(tcp_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    // Clients over the limit are accepted and closed. Left in the queue, they would keep the
    // listener ready and the loop awake.
    if (connections_.size() >= kMostTcpClients) {
      ::close(fd);
      continue;
    }
    auto connection = std::make_unique<ClientConnection>();
    connection->fd = fd;
    connection->lastHeard = steadyNow();
    // Numbers are not reused as descriptors are, so a late answer for a closed connection cannot
    // reach another client.
    const std::uint64_t id = nextConnection_++;
    watch(fd, tagOf(kClientTcp, id), EPOLLIN | EPOLLRDHUP);
    connections_.emplace(id, std::move(connection));
  }
}

void DnsFilter::serveTcpClient(std::uint64_t id, std::uint32_t events) {
  auto found = connections_.find(id);
  if (found == connections_.end()) return;
  ClientConnection& connection = *found->second;
  bool open = true;
  if (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
    open = drain(connection.fd, connection.input);
    connection.lastHeard = steadyNow();
    Client client;
    client.overTcp = true;
    client.connection = id;
    while (std::optional<Wire> message = takeMessage(connection.input)) {
      answer(message->data(), message->size(), client);
      // Answering may have closed it (a send that failed).
      if (connections_.find(id) == connections_.end()) return;
    }
  }
  if (!flush(connection.fd, connection.output)) open = false;
  // A client that ended its side still gets the answers it waits for.
  if (!open && connection.output.empty()) {
    bool waited = false;
    for (const auto& [serial, pending] : pending_)
      waited = waited || (pending.client.overTcp && pending.client.connection == id);
    // After an error or a full hang-up there is no reader left, so waiting queries do not keep the
    // connection.
    if (!waited || (events & (EPOLLERR | EPOLLHUP))) {
      closeTcpClient(id);
      return;
    }
  }
  // An ended stream stays readable for epoll, so it is no longer watched for input, or the loop
  // would spin while answers are pending. Likewise EPOLLOUT is asked for only while output is
  // left.
  watch(connection.fd, tagOf(kClientTcp, id),
        (open ? EPOLLIN | EPOLLRDHUP : 0u) | (connection.output.empty() ? 0u : EPOLLOUT));
}

// The connection's queries stay in pending_: their answers can still fill the cache, and reply()
// drops them when it finds no connection.
void DnsFilter::closeTcpClient(std::uint64_t id) {
  connections_.erase(id);
}

void DnsFilter::closeIdleTcpClients(double now) {
  for (auto it = connections_.begin(); it != connections_.end();) {
    if (now - it->second->lastHeard > options_.tcpIdleSeconds)
      it = connections_.erase(it);
    else
      ++it;
  }
}

std::size_t DnsFilter::largestReply(const Client& client, const ldns_pkt* query) const {
  return client.overTcp ? kLargestMessage : largestUdpReply(query);
}

void DnsFilter::reply(const Client& client, const Wire& wire) {
  if (wire.empty()) return;
  if (!client.overTcp) {
    outgoing_.push_back({client, wire});
    if (outgoing_.size() >= kBatch) sendUdpReplies();
    return;
  }
  auto found = connections_.find(client.connection);
  if (found == connections_.end()) return;
  ClientConnection& connection = *found->second;
  const Wire frame = framed(wire);
  connection.output.insert(connection.output.end(), frame.begin(), frame.end());
  if (!flush(connection.fd, connection.output)) {
    closeTcpClient(client.connection);
    return;
  }
  // Watching for input again also finishes a client that ended its side: the end is reported once
  // more, and serveTcpClient() closes the connection if no query of it is left waiting.
  watch(connection.fd, tagOf(kClientTcp, client.connection),
        EPOLLIN | EPOLLRDHUP | (connection.output.empty() ? 0u : EPOLLOUT));
}

void DnsFilter::answer(const std::uint8_t* data, std::size_t size, const Client& client) {
  ReadQuery read = readQuery(data, size);
  if (read.outcome == ReadQuery::Outcome::Drop) return;
  counters_.queries.fetch_add(1, std::memory_order_relaxed);
  if (read.outcome == ReadQuery::Outcome::Refuse) {
    reply(client, read.reply);
    return;
  }
  // The list comes before the cache, so a newly listed name is blocked even while an answer for it
  // is cached.
  if (list_->covers(read.question.name)) {
    counters_.blocked.fetch_add(1, std::memory_order_relaxed);
    reply(client, blockedAnswer(read.packet.get(), options_.blockAnswer));
    return;
  }
  std::string key = AnswerCache::keyOf(read.question, read.packet.get());
  if (const std::optional<AnswerCache::Hit> hit = cache_.find(key, steadyNow())) {
    reply(client, replyTo(read.packet.get(), hit->answer, hit->ageSeconds,
                          largestReply(client, read.packet.get())));
    return;
  }
  const std::uint64_t serial = nextSerial_++;
  Pending& pending = pending_[serial];
  pending.query = std::move(read.packet);
  pending.question = std::move(read.question);
  pending.cacheKey = std::move(key);
  pending.client = client;
  // May end in giveUp(), which erases the entry, so `pending` must not be used afterwards.
  forward(serial, 0);
}

// Sends a parked query, under a fresh id, to the first upstream from firstUpstream on that takes
// it, and starts its timer. After a failure callers pass the failed index plus one, so past the
// last upstream the query ends in giveUp(). The serial must be in pending_, and its old entry gone
// from `waiting`.
void DnsFilter::forward(std::uint64_t serial, std::size_t firstUpstream) {
  Pending& pending = pending_.at(serial);
  // Closes the exchange with the previous upstream, if there was one; references to it are dead
  // from here on.
  pending.tcp.reset();
  for (std::size_t index = firstUpstream; index < upstreams_.size(); ++index) {
    UpstreamSocket& upstream = upstreams_[index];
    std::uint16_t id = 0;
    for (int tries = 0; tries < 16; ++tries) {
      id = static_cast<std::uint16_t>(random_());
      if (!upstream.waiting.contains(id)) break;
    }
    if (upstream.waiting.contains(id)) continue;
    const Wire wire = withId(pending.query.get(), id);
    if (wire.empty() || ::send(upstream.fd, wire.data(), wire.size(), MSG_DONTWAIT) < 0) continue;
    upstream.waiting.emplace(id, serial);
    pending.upstream = index;
    pending.id = id;
    // The new number makes deadlines of earlier attempts stale, so they can stay in the queue
    // until expireDeadlines() skips them.
    ++pending.attempt;
    // Each deadline adds the same timeout to a steady clock, so pushing at the back keeps the
    // queue sorted.
    deadlines_.push_back({steadyNow() + options_.upstreamTimeoutSeconds, serial, pending.attempt});
    return;
  }
  giveUp(serial);
}

void DnsFilter::giveUp(std::uint64_t serial) {
  auto found = pending_.find(serial);
  if (found == pending_.end()) return;
  reply(found->second.client, errorAnswer(found->second.query.get(), LDNS_RCODE_SERVFAIL));
  pending_.erase(found);
}

void DnsFilter::readUpstreamReplies(std::size_t index) {
  UpstreamSocket& upstream = upstreams_[index];
  for (int i = 0; i < 256; ++i) {
    const ssize_t got = ::recv(upstream.fd, buffer_.data(), buffer_.size(), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      // Refused (nothing listens there) or unreachable: what waits here moves on to the next.
      std::vector<std::uint64_t> moved;
      for (const auto& [id, serial] : upstream.waiting) moved.push_back(serial);
      upstream.waiting.clear();
      for (std::uint64_t serial : moved) forward(serial, index + 1);
      continue;
    }
    if (got < 0) return;
    const std::size_t size = static_cast<std::size_t>(got);
    if (size < 2) continue;
    const auto waiting = upstream.waiting.find(LDNS_ID_WIRE(buffer_.data()));
    if (waiting == upstream.waiting.end()) continue;
    const std::uint64_t serial = waiting->second;
    const auto found = pending_.find(serial);
    if (found == pending_.end()) {
      upstream.waiting.erase(waiting);
      continue;
    }
    Pending& pending = found->second;
    Packet answer = readUpstreamReply(buffer_.data(), size, pending.id, pending.question);
    // Something else under the id (spoofed, or for another question): keep waiting.
    if (!answer) continue;
    upstream.waiting.erase(waiting);
    if (ldns_pkt_tc(answer.get()))
      startTcpRetry(serial);
    else
      deliver(serial, std::move(answer));
  }
}

void DnsFilter::startTcpRetry(std::uint64_t serial) {
  Pending& pending = pending_.at(serial);
  const Upstream& upstream = upstreams_[pending.upstream].upstream;
  auto exchange = std::make_unique<TcpExchange>();
  exchange->fd =
      ::socket(upstream.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  // A non-blocking connect normally reports EINPROGRESS; how it went shows later, as EPOLLOUT or
  // EPOLLERR in serveTcpExchange().
  if (exchange->fd < 0 ||
      (::connect(exchange->fd, reinterpret_cast<const sockaddr*>(&upstream.address),
                 upstream.length) != 0 &&
       errno != EINPROGRESS)) {
    forward(serial, pending.upstream + 1);
    return;
  }
  exchange->output = framed(withId(pending.query.get(), pending.id));
  watch(exchange->fd, tagOf(kUpstreamTcp, serial), EPOLLOUT | EPOLLIN | EPOLLRDHUP);
  pending.tcp = std::move(exchange);
  // Gives the retry a full timeout of its own. With 2 seconds and a truncated reply after 0.1, the
  // deadline at 2.0 carries attempt 1 and is ignored; the one at about 2.1 carries attempt 2.
  ++pending.attempt;
  deadlines_.push_back({steadyNow() + options_.upstreamTimeoutSeconds, serial, pending.attempt});
}

void DnsFilter::serveTcpExchange(std::uint64_t serial, std::uint32_t events) {
  auto found = pending_.find(serial);
  if (found == pending_.end() || !found->second.tcp) return;
  Pending& pending = found->second;
  TcpExchange& exchange = *pending.tcp;
  bool failed = (events & EPOLLERR) != 0;
  if (!failed && (events & EPOLLOUT)) failed = !flush(exchange.fd, exchange.output);
  if (!failed && (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP))) {
    const bool open = drain(exchange.fd, exchange.input);
    // Looked for even when the stream has ended, as an upstream may close right after its answer.
    if (std::optional<Wire> message = takeMessage(exchange.input)) {
      Packet answer =
          readUpstreamReply(message->data(), message->size(), pending.id, pending.question);
      if (answer) {
        deliver(serial, std::move(answer));
        return;
      }
      // Over UDP a mismatch leaves the query waiting; this one came over the connection made for
      // the query, so the next upstream is tried.
      failed = true;
    } else if (!open) {
      failed = true;
    }
  }
  if (failed) {
    forward(serial, pending.upstream + 1);
    return;
  }
  watch(exchange.fd, tagOf(kUpstreamTcp, serial),
        EPOLLIN | EPOLLRDHUP | (exchange.output.empty() ? 0u : EPOLLOUT));
}

void DnsFilter::deliver(std::uint64_t serial, Packet answer) {
  auto found = pending_.find(serial);
  if (found == pending_.end()) return;
  Pending& pending = found->second;
  // Must precede the store: replyWith() writes this client's id and question into `answer`, which
  // the store then moves away. The cached packet may carry them, since replyTo() replaces both in
  // a clone for each hit.
  reply(pending.client, replyWith(pending.query.get(), answer.get(),
                                  largestReply(pending.client, pending.query.get())));
  if (const std::optional<std::uint32_t> lifetime = cacheLifetime(answer.get()))
    cache_.store(pending.cacheKey, std::move(answer), *lifetime, steadyNow());
  pending_.erase(found);
}

void DnsFilter::expireDeadlines(double now) {
  while (!deadlines_.empty() && deadlines_.front().at <= now) {
    const Deadline deadline = deadlines_.front();
    deadlines_.pop_front();
    auto found = pending_.find(deadline.serial);
    if (found == pending_.end() || found->second.attempt != deadline.attempt) continue;
    Pending& pending = found->second;
    auto& waiting = upstreams_[pending.upstream].waiting;
    // During a TCP retry the id is free again and may belong to another query, so the entry goes
    // only if it still holds this serial.
    if (auto entry = waiting.find(pending.id);
        entry != waiting.end() && entry->second == deadline.serial)
      waiting.erase(entry);
    forward(deadline.serial, pending.upstream + 1);
  }
}

}  // namespace vantrel
