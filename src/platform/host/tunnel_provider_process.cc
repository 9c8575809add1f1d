#include "platform/host/tunnel_provider_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/host/child_process.h"
#include "platform/host/filter_status.h"
#include "platform/host/host_files.h"

extern char** environ;

namespace vantrel {

namespace {

// Longer than a provider takes to load even a long list and listen: a safety net for one that
// never reports.
constexpr double kStartTimeoutSeconds = 20;
// The descriptor on which the provider reports that it listens.
constexpr int kReadyDescriptor = 3;

// How long a stopped provider is given to end before stop() returns regardless.
constexpr auto kStopGrace = std::chrono::seconds(3);
constexpr auto kStopStep = std::chrono::milliseconds(5);

}  // namespace

TunnelProviderProcess::TunnelProviderProcess(std::filesystem::path program,
                                             const HostSettings& settings,
                                             std::optional<std::vector<std::string>> environment)
    : program_(std::move(program)),
      dataRoot_(settings.dataRoot),
      resources_(settings.resources),
      bundleIdentifier_(settings.config.bundleIdentifier),
      environment_(std::move(environment)) {}

bool TunnelProviderProcess::running() const {
  return readFilterStatus(filterStatusFile(dataRoot_)).has_value();
}

bool TunnelProviderProcess::start(std::string& error) {
  if (running()) return true;
  if (::access(program_.c_str(), X_OK) != 0) {
    error = "the tunnel's provider " + program_.string() + " is missing (build it first)";
    return false;
  }
  // Everything the children use is made before forking: after it, only calls that are safe in
  // the child of a threaded process.
  std::vector<std::string> inherited;
  if (!environment_)
    for (char** entry = environ; *entry != nullptr; ++entry) inherited.emplace_back(*entry);
  std::vector<std::string> environment;
  for (const std::string& text : environment_ ? *environment_ : inherited) {
    if (text.rfind("VANTREL_DATA_ROOT=", 0) != 0 && text.rfind("VANTREL_RESOURCES=", 0) != 0 &&
        text.rfind("VANTREL_BUNDLE_ID=", 0) != 0 && text.rfind("VANTREL_TUNNEL_READY_FD=", 0) != 0)
      environment.push_back(text);
  }
  environment.push_back("VANTREL_DATA_ROOT=" + dataRoot_.string());
  environment.push_back("VANTREL_RESOURCES=" + resources_.string());
  environment.push_back("VANTREL_BUNDLE_ID=" + bundleIdentifier_);
  environment.push_back("VANTREL_TUNNEL_READY_FD=" + std::to_string(kReadyDescriptor));
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = program_.string();
  char* argv[] = {program.data(), nullptr};
  const std::string log = filterLogFile(dataRoot_).string();

  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) {
    error = std::string("cannot start the tunnel's provider: ") + std::strerror(errno);
    return false;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    error = std::string("cannot start the tunnel's provider: ") + std::strerror(errno);
    ::close(ready[0]);
    ::close(ready[1]);
    return false;
  }
  if (child == 0) {
    // A session of its own, and a grandchild that init adopts: nothing of this process (its
    // terminal, its end) reaches the provider.
    ::setsid();
    if (::fork() != 0) ::_exit(0);
    const int input = ::open("/dev/null", O_RDONLY);
    const int output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (input < 0 || output < 0) ::_exit(127);
    ::dup2(input, STDIN_FILENO);
    ::dup2(output, STDOUT_FILENO);
    ::dup2(output, STDERR_FILENO);
    // Through a descriptor above the ones being set, so that dup2 always makes a new one (which
    // leaves out close-on-exec).
    const int report = ::fcntl(ready[1], F_DUPFD_CLOEXEC, kReadyDescriptor + 1);
    if (report < 0 || ::dup2(report, kReadyDescriptor) < 0) ::_exit(127);
    ::close_range(kReadyDescriptor + 1, ~0u, 0);
    ::execve(argv[0], argv, envp.data());
    ::_exit(127);
  }
  ::close(ready[1]);
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  const std::string line = readFirstLine(ready[0], kStartTimeoutSeconds);
  ::close(ready[0]);
  if (line.rfind("listening ", 0) == 0) return true;
  error = "the tunnel's provider did not start (see " + log + ")";
  return false;
}

void TunnelProviderProcess::startTunnel(const TunnelProviderProtocol& /*protocol*/,
                                        const std::optional<Dictionary>& /*options*/) {
  std::string error;
  if (!start(error)) std::fprintf(stderr, "vantrel: %s\n", error.c_str());
}

void TunnelProviderProcess::stopTunnel() {
  stop();
}

void TunnelProviderProcess::stop() {
  const std::optional<FilterStatus> status = readFilterStatus(filterStatusFile(dataRoot_));
  if (!status || status->pid <= 0) return;
  ::kill(status->pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + kStopGrace;
  while (running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(kStopStep);
}

}  // namespace vantrel
