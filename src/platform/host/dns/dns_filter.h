#pragma once

#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/host/dns/answer_cache.h"
#include "platform/host/dns/dns_message.h"
#include "platform/host/dns/domain_list.h"
#include "platform/host/dns/upstreams.h"
#include "platform/host/filter_status.h"

namespace vantrel {

struct DnsFilterOptions {
  // On 127.0.0.1, UDP and TCP alike; 0 picks a free port.
  int port = 5354;
  BlockAnswer blockAnswer = BlockAnswer::NxDomain;
  // Asked in order: the next one when one fails or stays silent.
  std::vector<Upstream> upstreams;
  // How long one upstream is given to answer.
  double upstreamTimeoutSeconds = 2;
  std::size_t cacheCapacity = 4096;
  // How long a TCP client may stay silent before its connection is closed.
  double tcpIdleSeconds = 10;
};

// The DNS filter: answers queries on 127.0.0.1 over UDP and TCP, a listed name (or one below it)
// with the blocked answer, every other one from the cache or from the first upstream that
// answers; SERVFAIL when none does. A truncated upstream answer is asked again over TCP.
// Malformed queries get FORMERR (or nothing, when not even the header can be read).
//
// One thread runs it (run()); setList() and stop() may be called from any thread, stop() from a
// signal handler too.
class DnsFilter {
 public:
  // Binds the sockets. Null, with the reason in `error`, when that fails or when an upstream is
  // the filter itself. `counters` is borrowed and must outlive the filter.
  static std::unique_ptr<DnsFilter> open(DnsFilterOptions options, FilterCounters& counters,
                                         std::string& error);
  ~DnsFilter();
  DnsFilter(const DnsFilter&) = delete;
  DnsFilter& operator=(const DnsFilter&) = delete;

  // The port it listens on (UDP and TCP).
  int port() const { return port_; }

  // The names to block from now on.
  void setList(std::shared_ptr<const DomainList> list);
  // Answers until stop() is called.
  void run();
  void stop();

 private:
  struct Client {
    bool overTcp = false;
    sockaddr_storage address{};
    socklen_t length = 0;
    std::uint64_t connection = 0;
  };
  struct UpstreamSocket {
    Upstream upstream;
    int fd = -1;
    // The forwarded query waiting under each message id.
    std::unordered_map<std::uint16_t, std::uint64_t> waiting;
  };
  struct TcpExchange;
  struct Pending {
    Packet query;
    Question question;
    std::string cacheKey;
    Client client;
    std::size_t upstream = 0;
    std::uint16_t id = 0;
    std::uint64_t attempt = 0;
    std::unique_ptr<TcpExchange> tcp;
  };
  struct ClientConnection;

  DnsFilter(DnsFilterOptions options, FilterCounters& counters);
  bool bind(std::string& error);
  void watch(int fd, std::uint64_t tag, std::uint32_t events);

  void readUdpQueries();
  void sendUdpReplies();
  void acceptTcpClients();
  void serveTcpClient(std::uint64_t id, std::uint32_t events);
  void closeTcpClient(std::uint64_t id);
  void closeIdleTcpClients(double now);
  void takeNewList();

  void answer(const std::uint8_t* data, std::size_t size, const Client& client);
  void reply(const Client& client, const Wire& wire);
  std::size_t largestReply(const Client& client, const ldns_pkt* query) const;

  void forward(std::uint64_t serial, std::size_t firstUpstream);
  void readUpstreamReplies(std::size_t index);
  void startTcpRetry(std::uint64_t serial);
  void serveTcpExchange(std::uint64_t serial, std::uint32_t events);
  void deliver(std::uint64_t serial, Packet answer);
  void giveUp(std::uint64_t serial);
  void expireDeadlines(double now);
  int waitMilliseconds(double now) const;

  const DnsFilterOptions options_;
  FilterCounters& counters_;
  int port_ = 0;
  int udp_ = -1;
  int tcp_ = -1;
  int epoll_ = -1;
  int wake_ = -1;
  std::atomic<bool> stopping_{false};

  std::mutex newListMutex_;
  std::shared_ptr<const DomainList> newList_;
  std::shared_ptr<const DomainList> list_;

  AnswerCache cache_;
  std::vector<UpstreamSocket> upstreams_;
  std::uint64_t nextSerial_ = 1;
  std::unordered_map<std::uint64_t, Pending> pending_;
  // (deadline, serial, attempt), in the order they fall due.
  struct Deadline {
    double at;
    std::uint64_t serial;
    std::uint64_t attempt;
  };
  std::deque<Deadline> deadlines_;

  std::uint64_t nextConnection_ = 1;
  std::unordered_map<std::uint64_t, std::unique_ptr<ClientConnection>> connections_;
  std::vector<std::uint8_t> buffer_;
  std::vector<std::uint8_t> batchBuffer_;
  // Replies to UDP clients, sent together once the events at hand are handled.
  struct Datagram {
    Client client;
    Wire wire;
  };
  std::vector<Datagram> outgoing_;
  std::mt19937 random_;
};

}  // namespace vantrel
