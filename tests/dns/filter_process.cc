/*
 * Runs the tunnel program as a child process for the tests and exchanges DNS messages with it. The
 * constructor starts the child and reads its first output line, which carries the port that ask()
 * and exchangeDatagrams() are then given. Later lines report list changes, and all reading goes
 * through readLine() and its buffer. Whichever method reaps the child sets pid_ to -1 and keeps
 * the exit status, so the child is neither signalled nor waited for a second time.
 */
#include "filter_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

#include "host/host_test_util.h"
#include "platform/host/host_platform.h"
#include "platform/host/plist_file_store.h"
#include "store/settings_keys.h"
#include "support/run_program.h"

namespace vantrel::testing {

namespace {

// Safety nets for a child or a server that never reports; never measurements.
constexpr int kLineTimeoutMilliseconds = 60'000;
constexpr int kReplyTimeoutMilliseconds = 30'000;

// A child ended by a signal has no exit code; -1 keeps that apart from a normal exit with 0.
int exitStatusOf(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

FilterProcess::FilterProcess(const std::filesystem::path& dataRoot,
                             std::map<std::string, std::string> variables) {
  // emplace() leaves an existing key alone, so a data root or port passed in `variables` wins over
  // these defaults.
  variables.emplace("VANTREL_DATA_ROOT", dataRoot.string());
  variables.emplace("VANTREL_DNS_PORT", "0");
  std::vector<std::string> given;
  for (const auto& [name, value] : variables) given.push_back(name + "=" + value);
  // The predicate is false for inherited VANTREL_ entries, so settings from the shell that runs
  // the tests do not reach the child beside the given ones.
  const std::vector<std::string> environment = childEnvironment(
      given, [](std::string_view entry) { return !entry.starts_with("VANTREL_"); });
  const std::string program = VANTREL_TUNNEL_PROGRAM;
  errors_ = dataRoot / "filter-errors.txt";
  const StartedProgram started = startProgram({program}, environment, errors_);
  pid_ = started.pid;
  output_ = started.output;
  if (pid_ < 0) {
    error_ = "cannot start " + program;
    return;
  }
  const std::optional<std::string> line = readLine();
  unsigned port = 0;
  long names = -1;
  if (line && std::sscanf(line->c_str(), "listening 127.0.0.1:%u names %ld", &port, &names) == 2) {
    port_ = static_cast<int>(port);
    listedAtStart_ = names;
    return;
  }
  // The child is reaped before its error file is read, so the file holds everything it wrote.
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  exitStatus_ = exitStatusOf(status);
  error_ = line.value_or("") + readFile(errors_);
}

FilterProcess::~FilterProcess() {
  // A filter that listened ends cleanly on SIGTERM (under the sanitizers: without a finding).
  if (pid_ > 0 && stop() != 0)
    ADD_FAILURE() << "the filter ended with status " << exitStatus_ << ": " << readFile(errors_);
  // Closed after stop(), so that the child still has a reader for what it prints while ending.
  if (output_ >= 0) ::close(output_);
}

// A repeated call sends no signal and returns the remembered status. The id must be forgotten once
// reaped, as the system may give the number to another process.
int FilterProcess::stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    exitStatus_ = exitStatusOf(status);
    pid_ = -1;
  }
  return exitStatus_;
}

// Reads and drops the remaining lines, so nextListChange() cannot find them afterwards.
int FilterProcess::waitForEnd() {
  while (readLine()) {
  }
  if (pid_ <= 0) return exitStatus_;
  // readLine() also gives up on a timeout. Then the child may still run, and pid_ is kept so that
  // the destructor can stop it.
  if (!outputEnded_) return -1;
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  exitStatus_ = exitStatusOf(status);
  return exitStatus_;
}

// Returns one line without its newline and keeps the rest for the next call: a read of "a\nb"
// yields "a" and leaves "b" buffered. Text that never gets a newline is not returned.
std::optional<std::string> FilterProcess::readLine() {
  while (true) {
    const std::size_t end = buffered_.find('\n');
    if (end != std::string::npos) {
      std::string line = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      return line;
    }
    pollfd wait{output_, POLLIN, 0};
    // The timeout covers one wait for data, not the whole line.
    if (::poll(&wait, 1, kLineTimeoutMilliseconds) <= 0) return std::nullopt;
    char chunk[512];
    const ssize_t got = ::read(output_, chunk, sizeof chunk);
    // A read error counts as the end of the output, just like a closed one.
    outputEnded_ = got <= 0;
    if (got <= 0) return std::nullopt;
    buffered_.append(chunk, static_cast<std::size_t>(got));
  }
}

long FilterProcess::nextListChange() {
  while (const std::optional<std::string> line = readLine()) {
    long names = -1;
    if (std::sscanf(line->c_str(), "list names %ld", &names) == 1) return names;
  }
  return -1;
}

// The value is stored as given, so a test can also write something that is not a list of strings.
void writeAdsList(const std::filesystem::path& dataRoot, const Value& list) {
  const HostSettings settings = hostSettingsFor(dataRoot);
  PlistFileStore store(suiteStoreFile(dataRoot, settings.config.applicationGroup()));
  store.setObject(list, keys::kAdsList);
  store.synchronize();
}

void writeAdsList(const std::filesystem::path& dataRoot, const std::vector<std::string>& names) {
  Array list;
  for (const std::string& name : names) list.emplace_back(name);
  writeAdsList(dataRoot, Value(std::move(list)));
}

Packet ask(int port, const std::string& name, AskOptions options) {
  ldns_resolver* resolver = ldns_resolver_new();
  ldns_rdf* server = ldns_rdf_new_frm_str(LDNS_RDF_TYPE_A, "127.0.0.1");
  ldns_resolver_push_nameserver(resolver, server);
  // The resolver holds its own clone of the address, so this one is freed here.
  ldns_rdf_deep_free(server);
  ldns_resolver_set_port(resolver, static_cast<std::uint16_t>(port));
  ldns_resolver_set_usevc(resolver, options.transport == Transport::Tcp);
  // Without the fallback, the caller gets the truncated UDP answer itself and can examine it.
  ldns_resolver_set_fallback(resolver, options.fallBackToTcp);
  ldns_resolver_set_retry(resolver, 1);
  ldns_resolver_set_timeout(resolver, timeval{kReplyTimeoutMilliseconds / 1000, 0});
  ldns_resolver_set_recursive(resolver, true);
  if (options.ednsSize > 0) ldns_resolver_set_edns_udp_size(resolver, options.ednsSize);
  ldns_rdf* owner = ldns_dname_new_frm_str(name.c_str());
  ldns_pkt* answer = nullptr;
  const ldns_status status =
      ldns_resolver_send(&answer, resolver, owner, options.type, LDNS_RR_CLASS_IN, LDNS_RD);
  ldns_rdf_deep_free(owner);
  ldns_resolver_deep_free(resolver);
  if (status != LDNS_STATUS_OK) {
    ldns_pkt_free(answer);
    return nullptr;
  }
  return Packet(answer);
}

std::vector<std::string> addressesOf(const ldns_pkt* answer) {
  std::vector<std::string> addresses;
  const ldns_rr_list* records = ldns_pkt_answer(answer);
  for (std::size_t i = 0; records && i < ldns_rr_list_rr_count(records); ++i) {
    const ldns_rr* record = ldns_rr_list_rr(records, i);
    const ldns_rr_type type = ldns_rr_get_type(record);
    // Other records of the answer, such as a CNAME, have no address and are skipped.
    if (type != LDNS_RR_TYPE_A && type != LDNS_RR_TYPE_AAAA) continue;
    char* text = ldns_rdf2str(ldns_rr_rdf(record, 0));
    addresses.emplace_back(text ? text : "");
    std::free(text);
  }
  return addresses;
}

Wire queryWire(const std::string& name, std::uint16_t id, ldns_rr_type type) {
  ldns_pkt* query = nullptr;
  ldns_pkt_query_new_frm_str(&query, name.c_str(), type, LDNS_RR_CLASS_IN, LDNS_RD);
  // The id has to be set before the packet is turned into bytes.
  ldns_pkt_set_id(query, id);
  std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
  ldns_pkt2wire(&bytes, query, &size);
  Wire wire(bytes, bytes + size);
  std::free(bytes);
  ldns_pkt_free(query);
  return wire;
}

// The last query serves as an end mark: once its reply arrives, messages without a reply need no
// wait for the timeout. No entry of `messages` may use `lastId`, or its reply would end the loop
// early.
std::vector<Wire> exchangeDatagrams(int port, const std::vector<Wire>& messages,
                                    std::uint16_t lastId) {
  // Connecting this socket below lets send() go without an address and limits what is received to
  // the filter's port.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  for (const Wire& message : messages) ::send(fd, message.data(), message.size(), 0);
  const Wire last = queryWire("last.example", lastId);
  ::send(fd, last.data(), last.size(), 0);
  std::vector<Wire> replies;
  // A UDP length field has 16 bits, so no datagram is cut off.
  std::vector<std::uint8_t> buffer(65535);
  while (true) {
    pollfd wait{fd, POLLIN, 0};
    if (::poll(&wait, 1, kReplyTimeoutMilliseconds) <= 0) break;
    const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (got < 0) break;
    replies.emplace_back(buffer.begin(), buffer.begin() + got);
    // The id is the first two bytes of a message, so shorter replies are kept without looking for
    // one.
    if (got >= 2 && LDNS_ID_WIRE(buffer.data()) == lastId) break;
  }
  ::close(fd);
  return replies;
}

}  // namespace vantrel::testing
