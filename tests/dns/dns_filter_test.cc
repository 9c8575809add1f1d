// The filter as its own process (build/bin/vantrel-tunnel) between ldns's resolver and a test
// resolver of ours, all on loopback.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "filter_process.h"
#include "platform/host/filter_status.h"
#include "support/test_dns_upstream.h"
#include "support/test_platform.h"

namespace vantrel::testing {
namespace {

using Addresses = std::vector<std::string>;

// A loopback port that nothing listens on (as far as the system knows when it is asked).
int closedPort() {
  // Binding to port 0 lets the system pick a free port, and getsockname reads which one. Closing
  // the socket then leaves that port without a listener.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// A bound UDP socket that reads nothing: an upstream that never answers.
class SilentUpstream {
 public:
  // Because the socket is bound, queries to it are taken in and not refused as on a closed port,
  // so the filter has to wait out its timeout.
  SilentUpstream() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~SilentUpstream() { ::close(fd_); }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_;
  int port_ = 0;
};

// Gives an empty packet when the bytes do not parse, which the callers check with an assertion.
Packet readReply(const Wire& wire) {
  ldns_pkt* packet = nullptr;
  if (ldns_wire2pkt(&packet, wire.data(), wire.size()) != LDNS_STATUS_OK) return nullptr;
  return Packet(packet);
}

class DnsFilterTest : public ::testing::Test {
 protected:
  // The list must be in place before a filter starts, as the tests check the number of names it
  // read at the start.
  void SetUp() override { writeAdsList(dataRoot(), {"ads.example.com", "tracker.test"}); }

  std::unique_ptr<FilterProcess> startFilter(std::map<std::string, std::string> variables = {}) {
    // Inserted only if the caller gave no upstream of its own, since emplace leaves an existing
    // key alone.
    variables.emplace("VANTREL_DNS_UPSTREAM", upstream_.address());
    auto filter = std::make_unique<FilterProcess>(dataRoot(), std::move(variables));
    // A function that returns a value cannot use a fatal assertion, so this one only reports the
    // filter's error and the tests assert again before they go on.
    EXPECT_TRUE(filter->listening()) << filter->error();
    return filter;
  }

  const std::filesystem::path& dataRoot() const { return folder_.path(); }
  // Read from the status file under the data root, and empty while no filter runs there.
  std::optional<FilterStatus> status() const {
    return readFilterStatus(filterStatusFile(dataRoot()));
  }

  TempDir folder_;
  TestDnsUpstream upstream_;
};

TEST_F(DnsFilterTest, BlocksListedNamesAndTheNamesBelowThemAndForwardsTheRest) {
  const auto filter = startFilter();
  ASSERT_TRUE(filter->listening());
  EXPECT_EQ(filter->listedAtStart(), 2);
  // Names match by whole labels from the right and without regard to case. bads.example.com merely
  // ends in the same letters as a listed name, and tracker.test.example merely begins with one, so
  // both are forwarded. The last number of each expected address is the length of the name: 11, 16
  // and 20.
  struct Case {
    const char* name;
    Transport transport;
    ldns_pkt_rcode rcode;
    Addresses addresses;
  } cases[] = {
      {"ads.example.com", Transport::Udp, LDNS_RCODE_NXDOMAIN, {}},
      {"x.ads.example.com", Transport::Tcp, LDNS_RCODE_NXDOMAIN, {}},
      {"ADS.Example.COM", Transport::Udp, LDNS_RCODE_NXDOMAIN, {}},
      {"a.b.cdn.tracker.test", Transport::Udp, LDNS_RCODE_NXDOMAIN, {}},
      {"example.com", Transport::Udp, LDNS_RCODE_NOERROR, {"192.0.2.11"}},
      {"bads.example.com", Transport::Tcp, LDNS_RCODE_NOERROR, {"192.0.2.16"}},
      {"tracker.test.example", Transport::Udp, LDNS_RCODE_NOERROR, {"192.0.2.20"}},
  };
  for (const Case& c : cases) {
    const Packet answer = ask(filter->port(), c.name, {.transport = c.transport});
    ASSERT_TRUE(answer) << c.name;
    EXPECT_EQ(ldns_pkt_get_rcode(answer.get()), c.rcode) << c.name;
    EXPECT_EQ(addressesOf(answer.get()), c.addresses) << c.name;
  }
  // Blocked names are answered by the filter alone and must not reach the upstream.
  EXPECT_EQ(upstream_.udpQueries("ads.example.com") + upstream_.tcpQueries("x.ads.example.com"), 0);
  EXPECT_EQ(upstream_.udpQueries("example.com"), 1);
  EXPECT_EQ(upstream_.udpQueries("bads.example.com"), 1) << "a TCP query goes on over UDP";

  const std::optional<FilterStatus> counted = status();
  ASSERT_TRUE(counted);
  EXPECT_EQ(counted->port, filter->port());
  // Seven cases asked once each, of which the first four are blocked.
  EXPECT_EQ(counted->queries, 7u);
  EXPECT_EQ(counted->blocked, 4u);
  EXPECT_EQ(counted->listedNames, 2u);
}

TEST_F(DnsFilterTest, ZeroAnswersGiveTheUnspecifiedAddresses) {
  const auto filter = startFilter({{"VANTREL_DNS_BLOCK_ANSWER", "zero"}});
  ASSERT_TRUE(filter->listening());
  struct Case {
    // The zero answer exists for address queries alone; another type such as MX gets a successful
    // reply without addresses.
    ldns_rr_type type;
    Addresses addresses;
  } cases[] = {{LDNS_RR_TYPE_A, {"0.0.0.0"}}, {LDNS_RR_TYPE_AAAA, {"::"}}, {LDNS_RR_TYPE_MX, {}}};
  for (const Case& c : cases) {
    const Packet answer = ask(filter->port(), "x.ads.example.com", {.type = c.type});
    ASSERT_TRUE(answer) << c.type;
    EXPECT_EQ(ldns_pkt_get_rcode(answer.get()), LDNS_RCODE_NOERROR) << c.type;
    EXPECT_EQ(addressesOf(answer.get()), c.addresses) << c.type;
  }
  // The three queries count as blocked although their response code reports no error.
  EXPECT_EQ(status()->blocked, 3u);
}

TEST_F(DnsFilterTest, AnswersAgainFromTheCacheWithinTheTimeToLive) {
  const auto filter = startFilter();
  ASSERT_TRUE(filter->listening());
  for (const char* name : {"www.example.org", "nx.example.org"}) {
    const Packet first = ask(filter->port(), name);
    // Asked over the other transport, so a single upstream query shows that UDP and TCP clients
    // share one cache.
    const Packet second = ask(filter->port(), name, {.transport = Transport::Tcp});
    ASSERT_TRUE(first && second) << name;
    EXPECT_EQ(ldns_pkt_get_rcode(second.get()), ldns_pkt_get_rcode(first.get())) << name;
    EXPECT_EQ(addressesOf(second.get()), addressesOf(first.get())) << name;
    EXPECT_EQ(upstream_.udpQueries(name), 1) << name;
  }
  const Packet aaaa = ask(filter->port(), "www.example.org", {.type = LDNS_RR_TYPE_AAAA});
  ASSERT_TRUE(aaaa);
  // One query for the A record and one for the AAAA record make two, since the type is part of the
  // cache key.
  EXPECT_EQ(upstream_.udpQueries("www.example.org"), 2) << "another question is asked upstream";
}

TEST_F(DnsFilterTest, AChangedListTakesEffectWithoutARestart) {
  const auto filter = startFilter();
  ASSERT_TRUE(filter->listening());
  ASSERT_EQ(ldns_pkt_get_rcode(ask(filter->port(), "ads.example.com").get()), LDNS_RCODE_NXDOMAIN);

  // Three entries with one repeated make two listed names.
  writeAdsList(dataRoot(), {"other.example", "third.example", "other.example"});
  // Taking the reported change before asking makes sure that the queries below meet the new list.
  EXPECT_EQ(filter->nextListChange(), 2);
  // Blocked a moment ago and now forwarded, so the earlier NXDOMAIN must not be answered again
  // from the cache.
  EXPECT_EQ(ldns_pkt_get_rcode(ask(filter->port(), "ads.example.com").get()), LDNS_RCODE_NOERROR);
  EXPECT_EQ(ldns_pkt_get_rcode(ask(filter->port(), "www.other.example").get()),
            LDNS_RCODE_NXDOMAIN);
  EXPECT_EQ(status()->listedNames, 2u);

  // A null value in place of the list leaves no names, and the name blocked before is then
  // forwarded.
  writeAdsList(dataRoot(), Value());
  EXPECT_EQ(filter->nextListChange(), 0);
  EXPECT_EQ(ldns_pkt_get_rcode(ask(filter->port(), "www.other.example").get()), LDNS_RCODE_NOERROR);
}

TEST_F(DnsFilterTest, MalformedQueriesGetFormerrOrNothing) {
  const auto filter = startFilter();
  ASSERT_TRUE(filter->listening());
  Wire reply = queryWire("example.com", 0x0a0a);
  // Sets the top bit of the flags, which marks a message as a reply. The filter must not answer
  // replies, or two servers could keep answering each other.
  reply[2] |= 0x80;
  // Five labels of 63 characters: a name longer than 255 bytes.
  Wire tooLong = {0x01, 0x09, 0x01, 0, 0, 1, 0, 0, 0, 0, 0, 0};
  // Each label takes a length byte and 63 letters, so five labels and the closing zero make 5 * 64
  // + 1 = 321 bytes.
  for (int label = 0; label < 5; ++label) {
    tooLong.push_back(63);
    tooLong.insert(tooLong.end(), 63, 'a');
  }
  // The zero ends the name; type A and class IN follow, so the name's length is the one thing
  // wrong with the question.
  tooLong.insert(tooLong.end(), {0, 0, 1, 0, 1});
  struct Case {
    const char* name;
    Wire message;
    std::optional<ldns_pkt_rcode> rcode;  // nothing: dropped
  } cases[] = {
      {"empty", {}, std::nullopt},
      {"shorter than a header", {0x12, 0x34, 0x01, 0x00, 0x00}, std::nullopt},
      {"a reply rather than a query", reply, std::nullopt},
      {"no question", {0x01, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0}, LDNS_RCODE_FORMERR},
      {"a question counted but missing",
       {0x01, 0x02, 0x01, 0, 0, 1, 0, 0, 0, 0, 0, 0},
       LDNS_RCODE_FORMERR},
      {"a label running past the end",
       {0x01, 0x03, 0x01, 0, 0, 1, 0, 0, 0, 0, 0, 0, 5, 'a', 'b'},
       LDNS_RCODE_FORMERR},
      {"no type and class",
       {0x01, 0x04, 0x01, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 'a', 0},
       LDNS_RCODE_FORMERR},
      {"a compression pointer to itself",
       {0x01, 0x05, 0x01, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xc0, 12, 0, 1, 0, 1},
       LDNS_RCODE_FORMERR},
      {"a label of an unknown kind",
       {0x01, 0x06, 0x01, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0x41, 'a', 0, 0, 1, 0, 1},
       LDNS_RCODE_FORMERR},
      {"two questions",
       {0x01, 0x07, 0x01, 0, 0, 2, 0, 0, 0, 0, 0, 0, 1, 'a', 0, 0, 1, 0, 1, 1, 'b', 0, 0, 1, 0, 1},
       LDNS_RCODE_FORMERR},
      {"a name longer than 255 bytes", tooLong, LDNS_RCODE_FORMERR},
      {"a status request", {0x01, 0x08, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0}, LDNS_RCODE_NOTIMPL},
  };
  for (const Case& c : cases) {
    // The reply carrying the id 0x7777 must come last and proves that the filter survived the
    // message before it. One reply in all means that the message was dropped, two that it was
    // refused.
    const std::vector<Wire> replies = exchangeDatagrams(filter->port(), {c.message}, 0x7777);
    ASSERT_FALSE(replies.empty()) << c.name << ": the filter stopped answering";
    const Packet last = readReply(replies.back());
    ASSERT_TRUE(last) << c.name;
    EXPECT_EQ(ldns_pkt_id(last.get()), 0x7777) << c.name;
    if (!c.rcode) {
      EXPECT_EQ(replies.size(), 1u) << c.name << ": answered instead of dropped";
      continue;
    }
    ASSERT_EQ(replies.size(), 2u) << c.name;
    const Packet refusal = readReply(replies.front());
    ASSERT_TRUE(refusal) << c.name;
    EXPECT_EQ(ldns_pkt_get_rcode(refusal.get()), *c.rcode) << c.name;
    // The refusal must repeat the id in the first two bytes of the message, by which a client
    // matches it to its query.
    EXPECT_EQ(ldns_pkt_id(refusal.get()), ldns_read_uint16(c.message.data())) << c.name;
    EXPECT_TRUE(ldns_pkt_qr(refusal.get())) << c.name;
  }
}

TEST_F(DnsFilterTest, UnreachableUpstreamsGiveServfailAndTheNextUpstreamIsAsked) {
  SilentUpstream silent;
  // A port without a listener can fail at once, while the silent upstream fails by its timeout, so
  // the two cases take different paths to SERVFAIL.
  const std::string closed = "127.0.0.1:" + std::to_string(closedPort());
  struct Case {
    const char* name;
    std::string upstreams;
    // Real time, which the upstream that answers gets too: where one answers, enough for a
    // sanitized build on a loaded machine; where none does, short, as it is waited out.
    const char* timeoutSeconds;
    ldns_pkt_rcode rcode;
  } cases[] = {
      {"nothing listens", closed, "0.2", LDNS_RCODE_SERVFAIL},
      {"never answers", silent.address(), "0.2", LDNS_RCODE_SERVFAIL},
      {"the second answers", closed + "," + silent.address() + "," + upstream_.address(), "1",
       LDNS_RCODE_NOERROR},
  };
  for (const Case& c : cases) {
    // The filter lives for one round only. A data root allows one running filter, so the last one
    // must have ended before the next case starts its own.
    const auto filter = startFilter({{"VANTREL_DNS_UPSTREAM", c.upstreams},
                                     {"VANTREL_DNS_UPSTREAM_TIMEOUT", c.timeoutSeconds}});
    ASSERT_TRUE(filter->listening()) << c.name;
    // A client must get the same response code whichever transport it uses, including when the
    // upstream fails.
    for (Transport transport : {Transport::Udp, Transport::Tcp}) {
      const Packet answer = ask(filter->port(), "www.example.net", {.transport = transport});
      ASSERT_TRUE(answer) << c.name;
      EXPECT_EQ(ldns_pkt_get_rcode(answer.get()), c.rcode) << c.name;
    }
    // Blocking goes on whatever the upstreams do.
    EXPECT_EQ(ldns_pkt_get_rcode(ask(filter->port(), "ads.example.com").get()), LDNS_RCODE_NXDOMAIN)
        << c.name;
  }
}

TEST_F(DnsFilterTest, ATruncatedUpstreamAnswerIsAskedAgainOverTcp) {
  const auto filter = startFilter();
  ASSERT_TRUE(filter->listening());
  struct Case {
    const char* name;
    AskOptions options;
  } cases[] = {
      // 40 records do not fit 512 bytes: the client is told to ask over TCP, and is answered
      // from the cache.
      {"big.one.example", {.fallBackToTcp = true}},
      {"big.two.example", {.ednsSize = 4096}},
      {"big.three.example", {.transport = Transport::Tcp}},
  };
  // Each case has a name of its own, so no answer cached by one case can serve another and the
  // upstream counts stay at one.
  for (const Case& c : cases) {
    const Packet answer = ask(filter->port(), c.name, c.options);
    ASSERT_TRUE(answer) << c.name;
    EXPECT_FALSE(ldns_pkt_tc(answer.get())) << c.name;
    EXPECT_EQ(addressesOf(answer.get()).size(), 40u) << c.name;
    // The upstream is asked over UDP first even when the client came over TCP, and the truncated
    // answer then leads to one query over TCP.
    EXPECT_EQ(upstream_.udpQueries(c.name), 1) << c.name;
    EXPECT_EQ(upstream_.tcpQueries(c.name), 1) << c.name;
  }
  // Without the fallback the client keeps the short reply, whose truncation flag tells it to ask
  // again over TCP.
  const Packet truncated = ask(filter->port(), "big.four.example", {.fallBackToTcp = false});
  ASSERT_TRUE(truncated);
  EXPECT_TRUE(ldns_pkt_tc(truncated.get()));
}

TEST_F(DnsFilterTest, RefusesToAskItself) {
  const int port = closedPort();
  // The filter is told to listen on the same loopback port that it is given as its upstream, so
  // each forwarded query would come straight back to it. It is created directly, because
  // startFilter expects it to listen.
  FilterProcess filter(dataRoot(), {{"VANTREL_DNS_PORT", std::to_string(port)},
                                    {"VANTREL_DNS_UPSTREAM", "127.0.0.1:" + std::to_string(port)}});
  EXPECT_FALSE(filter.listening());
  // A refused configuration ends with 2, while a data root already in use ends with 1.
  EXPECT_EQ(filter.exitStatus(), 2);
  EXPECT_NE(filter.error().find("the filter itself"), std::string::npos) << filter.error();
}

TEST_F(DnsFilterTest, OneFilterPerDataRootAndItsStatusEndsWithIt) {
  EXPECT_FALSE(status()) << "none runs yet";
  auto filter = startFilter();
  ASSERT_TRUE(filter->listening());
  // Created directly, since startFilter would report a failure when this filter does not listen.
  FilterProcess second(dataRoot(), {{"VANTREL_DNS_UPSTREAM", upstream_.address()}});
  EXPECT_FALSE(second.listening());
  EXPECT_EQ(second.exitStatus(), 1);
  EXPECT_NE(second.error().find("another filter is running"), std::string::npos) << second.error();
  ASSERT_TRUE(status());
  // The second filter's failed start must leave the status of the running one as it was.
  EXPECT_EQ(status()->port, filter->port());
  EXPECT_EQ(filter->stop(), 0);
  // An orderly stop takes the status away, so a reader does not take a filter that has ended for a
  // running one.
  EXPECT_FALSE(status());
}

TEST_F(DnsFilterTest, EndsWhenItsDataRootIsDeleted) {
  // A folder inside the temporary one, so it can be deleted while the fixture's own folder stays
  // until the end of the test. It holds no list, and the filter has to start all the same.
  const std::filesystem::path root = dataRoot() / "root";
  std::filesystem::create_directories(root);
  FilterProcess filter(root, {{"VANTREL_DNS_UPSTREAM", upstream_.address()}});
  ASSERT_TRUE(filter.listening()) << filter.error();
  std::filesystem::remove_all(root);
  // Losing the data root counts as an orderly end, hence the exit status 0, and keeps a filter
  // from running on without its folder.
  EXPECT_EQ(filter.waitForEnd(), 0);
}

}  // namespace
}  // namespace vantrel::testing
