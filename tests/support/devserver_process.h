#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/value.h"
#include "support/test_platform.h"

namespace vantrel::testing {

// The secrets a test gives both the application (its AppConfig) and the reference server.
inline constexpr const char* kDevserverPayloadKey = "VantrelTestKey16";
inline constexpr const char* kDevserverSignatureSalt = "TestSalt9";

struct DevserverOptions {
  // The folder of reply files; a fresh copy of the shipped replies when nothing.
  std::optional<std::filesystem::path> replies;
  // The folder of pages; the shipped pages when nothing.
  std::optional<std::filesystem::path> pages;
  // Where the CA is kept; a folder in the server's temporary directory when nothing. Giving the
  // same folder to two servers makes them share one CA.
  std::optional<std::filesystem::path> state;
  // --fault and --fault-service of the server, when not empty.
  std::string fault;
  std::string faultService;
  // --cert-host: a server certificate for this name only, when not empty.
  std::string certificateHost;
  // The ports asked for; 0: any free one.
  int httpsPort = 0;
  int httpPort = 0;
  std::string payloadKey = kDevserverPayloadKey;
  std::string signatureSalt = kDevserverSignatureSalt;
};

// The reference server (build/bin/vantrel-devserver) as a child process on loopback, on ports
// it picked, with its own temporary folder (state, reply copy, request log). The constructor
// returns once the server listens, or once it has failed to (see running() and error()). The
// destructor ends the process and waits for it; a server that had already exited by then fails
// the test with its exit status and error output (its requests failed, which a test counting
// answers would not see). Not thread-safe.
class DevserverProcess {
 public:
  explicit DevserverProcess(DevserverOptions options = {});
  ~DevserverProcess();
  DevserverProcess(const DevserverProcess&) = delete;
  DevserverProcess& operator=(const DevserverProcess&) = delete;

  bool running() const { return httpsPort_ > 0; }
  // Why the server did not start (its error output included); empty while running.
  const std::string& error() const { return error_; }

  // The server's process id (-1 when it could not be started).
  pid_t pid() const { return pid_; }
  int httpsPort() const { return httpsPort_; }
  int httpPort() const { return httpPort_; }
  // The CA certificate that signed the server's certificate.
  const std::filesystem::path& caFile() const { return caFile_; }
  // "127.0.0.1:PORT" of the HTTPS port: the application's server host setting.
  std::string host() const;
  // The folder the server reads its replies from (the copy, unless the options named one).
  const std::filesystem::path& replies() const { return replies_; }
  // Replaces the reply file of `service` (read by the server at its next request).
  void writeReply(const std::string& service, const std::string& json) const;
  // The request log: one JSON object per line.
  const std::filesystem::path& requestLog() const { return requestLog_; }
  // The log's entries so far, in order.
  std::vector<Value> loggedRequests() const;

 private:
  TempDir folder_;
  pid_t pid_ = -1;
  int httpsPort_ = 0;
  int httpPort_ = 0;
  std::filesystem::path caFile_;
  std::filesystem::path replies_;
  std::filesystem::path requestLog_;
  std::filesystem::path errors_;
  std::string error_;
};

}  // namespace vantrel::testing
