#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantrel::testing {

// A DNS resolver of our own on a free loopback port (UDP and TCP), for the filter to forward to.
// It answers every query for a name from its own rules, built with ldns:
//   - "nx.*"  NXDOMAIN, with an SOA record whose time to live is `ttl`;
//   - "big.*" over UDP an empty truncated answer, over TCP forty A records (too long for a plain
//     UDP reply);
//   - other names: one A record, 192.0.2.N with N the name's length, time to live `ttl`.
// It counts the queries it got for each name and transport.
//
// Its threads answer until it is destroyed.
class TestDnsUpstream {
 public:
  // `threads` UDP answering threads (beside one for TCP), sharing the port.
  explicit TestDnsUpstream(std::uint32_t ttl = 300, int threads = 1);
  ~TestDnsUpstream();
  TestDnsUpstream(const TestDnsUpstream&) = delete;
  TestDnsUpstream& operator=(const TestDnsUpstream&) = delete;

  int port() const { return port_; }
  // "127.0.0.1:PORT", as the filter's upstream setting names it.
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  // The queries for `name` (lowercase, without the trailing dot) so far.
  int udpQueries(const std::string& name) const;
  int tcpQueries(const std::string& name) const;

 private:
  void serveUdp(int fd);
  void serveTcp();
  void count(const std::string& name, bool overTcp);

  const std::uint32_t ttl_;
  int port_ = 0;
  std::vector<int> udp_;
  int tcp_ = -1;
  int stop_ = -1;
  std::vector<std::thread> threads_;
  mutable std::mutex countsMutex_;
  std::map<std::string, int> udpCounts_;
  std::map<std::string, int> tcpCounts_;
};

}  // namespace vantrel::testing
