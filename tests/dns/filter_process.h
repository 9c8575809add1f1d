#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/dns/dns_message.h"
#include "platform/value.h"

namespace vantrel::testing {

// build/bin/vantrel-tunnel as a child process with the data root `dataRoot`, on a free port,
// with the VANTREL_* settings `variables` on top of the test's environment. The constructor
// returns once it listens, or once it has ended (see listening() and error()). The destructor
// stops it and waits for it.
class FilterProcess {
 public:
  FilterProcess(const std::filesystem::path& dataRoot,
                std::map<std::string, std::string> variables);
  ~FilterProcess();
  FilterProcess(const FilterProcess&) = delete;
  FilterProcess& operator=(const FilterProcess&) = delete;

  bool listening() const { return port_ > 0; }
  int port() const { return port_; }
  // The names it listed when it began listening.
  long listedAtStart() const { return listedAtStart_; }
  // What it printed before it failed to listen, its error output and exit status.
  const std::string& error() const { return error_; }
  int exitStatus() const { return exitStatus_; }

  // The number of names of the list it read after the next change of the group store; -1 when
  // it reports none (within a safety net of real time).
  long nextListChange();

  // Ends it with SIGTERM; its exit status.
  int stop();
  // Waits until it ends by itself (within a safety net of real time); its exit status, -1 when
  // it did not end.
  int waitForEnd();

 private:
  std::optional<std::string> readLine();

  pid_t pid_ = -1;
  int output_ = -1;
  std::string buffered_;
  bool outputEnded_ = false;
  int port_ = 0;
  long listedAtStart_ = -1;
  int exitStatus_ = -1;
  std::string error_;
  std::filesystem::path errors_;
};

// Writes "AdsList" (each name a string) into the group store under `dataRoot`, as the
// application does.
void writeAdsList(const std::filesystem::path& dataRoot, const std::vector<std::string>& names);
void writeAdsList(const std::filesystem::path& dataRoot, const Value& list);

enum class Transport { Udp, Tcp };

struct AskOptions {
  ldns_rr_type type = LDNS_RR_TYPE_A;
  Transport transport = Transport::Udp;
  // The EDNS buffer size offered; 0 for none.
  std::uint16_t ednsSize = 0;
  // Whether a truncated UDP answer is asked again over TCP.
  bool fallBackToTcp = true;
};

// Asks 127.0.0.1:`port` for `name` with ldns's resolver; null when no answer came.
Packet ask(int port, const std::string& name, AskOptions options = {});

// The addresses of the A and AAAA records of the answer section, as text.
std::vector<std::string> addressesOf(const ldns_pkt* answer);

// Sends each message to 127.0.0.1:`port` over UDP, then a well-formed query under the id
// `lastId`, and returns the replies that came before the reply to that last query, and that one.
std::vector<Wire> exchangeDatagrams(int port, const std::vector<Wire>& messages,
                                    std::uint16_t lastId);

// A well-formed query for `name` under the message id `id`, built by ldns.
Wire queryWire(const std::string& name, std::uint16_t id, ldns_rr_type type = LDNS_RR_TYPE_A);

}  // namespace vantrel::testing
