// The DNS benchmark's helper:
//   dns-bench-tool list COUNT FOLDER   the inputs (below)
//   dns-bench-tool free-port           prints a loopback port free for UDP and TCP (for dnsmasq)
//   dns-bench-tool ask PORT NAME       exit 0 when 127.0.0.1:PORT answers an A query for NAME
//                                      with NXDOMAIN within 50 ms, 1 otherwise
//
// The inputs, made from one seed: COUNT generated domain names written as
// "AdsList" into the group store of the application's settings (VANTREL_DATA_ROOT, ...), through
// the host's store, as the application writes it; FOLDER/dnsmasq.conf with the same names as
// address=/NAME/ lines; FOLDER/queries.txt for dnsperf, COUNT queries alternating between a listed
// name (or a name below one) and a name that is not listed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "platform/host/dns/dns_message.h"
#include "platform/host/host_platform.h"
#include "platform/host/plist_file_store.h"
#include "store/settings_keys.h"

namespace {

std::string label(std::mt19937_64& random, int shortest, int longest) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  const int length = shortest + static_cast<int>(random() % (longest - shortest + 1));
  std::string text;
  for (int i = 0; i < length; ++i) text.push_back(kLetters[random() % 36]);
  return text;
}

int freePort() {
  for (int tries = 0; tries < 20; ++tries) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int tcp = ::socket(AF_INET, SOCK_STREAM, 0);
    socklen_t length = sizeof address;
    const bool free = ::bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                      ::getsockname(udp, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
                      ::bind(tcp, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(udp);
    ::close(tcp);
    if (free) return ntohs(address.sin_port);
  }
  return 0;
}

// Whether 127.0.0.1:`port` answers NXDOMAIN for `name` within 50 ms.
bool answersBlocked(int port, const std::string& name) {
  using namespace vantrel;
  ldns_pkt* query = nullptr;
  if (ldns_pkt_query_new_frm_str(&query, name.c_str(), LDNS_RR_TYPE_A, LDNS_RR_CLASS_IN, LDNS_RD) !=
      LDNS_STATUS_OK)
    return false;
  const Packet owned(query);
  const Wire wire = withId(query, 0x4242);
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::send(fd, wire.data(), wire.size(), 0);
  pollfd wait{fd, POLLIN, 0};
  std::uint8_t reply[4096];
  ssize_t got = -1;
  if (::poll(&wait, 1, 50) == 1) got = ::recv(fd, reply, sizeof reply, 0);
  ::close(fd);
  ldns_pkt* answer = nullptr;
  if (got <= 0 || ldns_wire2pkt(&answer, reply, static_cast<std::size_t>(got)) != LDNS_STATUS_OK)
    return false;
  const Packet ownedAnswer(answer);
  return ldns_pkt_get_rcode(answer) == LDNS_RCODE_NXDOMAIN;
}

int makeInputs(long count, const std::filesystem::path& folder) {
  using namespace vantrel;
  std::string error;
  const std::optional<HostSettings> settings = loadHostSettings(processEnvironment(), error);
  if (!settings) {
    std::fprintf(stderr, "dns-bench-tool: %s\n", error.c_str());
    return 2;
  }
  std::mt19937_64 random(20261218);
  static constexpr const char* kEndings[] = {".com", ".net", ".org", ".io", ".co.uk", ".de"};

  Array names;
  names.reserve(static_cast<std::size_t>(count));
  std::ofstream dnsmasq(folder / "dnsmasq.conf");
  for (long i = 0; i < count; ++i) {
    std::string name = label(random, 3, 12) + "." + label(random, 4, 14) + kEndings[random() % 6];
    dnsmasq << "address=/" << name << "/\n";
    names.emplace_back(std::move(name));
  }
  std::ofstream queries(folder / "queries.txt");
  for (long i = 0; i < count; ++i) {
    if (i % 2 == 0) {
      const std::string listed(*names[random() % names.size()].asString());
      queries << (i % 4 == 0 ? listed : "www." + listed) << " A\n";
    } else {
      queries << label(random, 3, 12) << "." << label(random, 4, 14) << ".example A\n";
    }
  }
  PlistFileStore store(suiteStoreFile(settings->dataRoot, settings->config.applicationGroup()));
  store.setObject(Value(std::move(names)), keys::kAdsList);
  if (!store.synchronize()) {
    std::fputs("dns-bench-tool: cannot write the group store\n", stderr);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "free-port" && argc == 2) {
    std::printf("%d\n", freePort());
    return 0;
  }
  if (command == "ask" && argc == 4) return answersBlocked(std::atoi(argv[2]), argv[3]) ? 0 : 1;
  if (command == "list" && argc == 4) return makeInputs(std::strtol(argv[2], nullptr, 10), argv[3]);
  std::fputs("usage: dns-bench-tool list COUNT FOLDER | free-port | ask PORT NAME\n", stderr);
  return 2;
}
