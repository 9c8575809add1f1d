#include "embedded_devserver.h"

#include "platform/host/child_process.h"
#include "platform/host/devserver_announcement.h"
#include "platform/host/processor_placement.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace vantrel::app {

namespace {

// A safety net for a server that never reports.
constexpr double kStartTimeoutSeconds = 20;

// A free loopback port, held by a socket bound to it that never listens: with SO_REUSEADDR on
// both, the server may bind it too, while the kernel gives it to no one binding to port 0. The
// socket's descriptor (closed on exec), or -1.
int reservePort(int& port) {
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return -1;
  const int yes = 1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port in `address` is 0, so bind() picks a free one and getsockname() tells which.
  // SO_REUSEADDR must be set before bind() to apply to it.
  if (::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
      ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(socket);
    return -1;
  }
  port = ntohs(address.sin_port);
  return socket;
}

// Resetting to -1 makes a second call harmless: awaitReady() and the destructor both close, and by
// then the number may belong to another descriptor.
void closeReservation(int& socket) {
  if (socket >= 0) ::close(socket);
  socket = -1;
}

}  // namespace

std::filesystem::path executableFolder() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : self.parent_path();
}

std::unique_ptr<EmbeddedDevserver> EmbeddedDevserver::start(
    const std::filesystem::path& stateFolder, std::string& error) {
  std::unique_ptr<EmbeddedDevserver> server = launch(stateFolder, error);
  // When the wait fails, `server` is destroyed on return, which stops the child.
  if (!server || !server->awaitReady(error)) return nullptr;
  return server;
}

std::unique_ptr<EmbeddedDevserver> EmbeddedDevserver::launch(
    const std::filesystem::path& stateFolder, std::string& error) {
  const std::filesystem::path program = executableFolder() / "vantrel-devserver";
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(program, ignored)) {
    error = "the reference server " + program.string() + " is missing (build it first)";
    return nullptr;
  }
  std::filesystem::create_directories(stateFolder, ignored);
  std::unique_ptr<EmbeddedDevserver> server(new EmbeddedDevserver);
  server->httpsReservation_ = reservePort(server->httpsPort_);
  server->httpReservation_ = reservePort(server->httpPort_);
  if (server->httpsReservation_ < 0 || server->httpReservation_ < 0) {
    error = "no free port on 127.0.0.1 for the reference server";
    return nullptr;
  }
  server->caFile_ = stateFolder / "ca.pem";
  const std::string state = stateFolder.string();
  const std::string log = (stateFolder / "requests.log").string();
  const std::string path = program.string();
  std::vector<std::string> arguments{path,
                                     "--https-port",
                                     std::to_string(server->httpsPort_),
                                     "--http-port",
                                     std::to_string(server->httpPort_),
                                     "--state",
                                     state,
                                     "--log",
                                     log};
  // A folder of replies of one's own (for trying the application against other answers).
  if (const char* replies = std::getenv("VANTREL_DEVSERVER_REPLIES"); replies && *replies) {
    arguments.push_back("--replies");
    arguments.push_back(replies);
  }
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);

  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    error = "cannot make a pipe for the reference server";
    return nullptr;
  }
  const pid_t parent = ::getpid();
  // The child shares this process's memory until it execs (no copy of the toolkit's page
  // tables), doing nothing but system calls meanwhile.
  const pid_t pid = ::vfork();
  if (pid < 0) {
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    error = "cannot start the reference server";
    return nullptr;
  }
  if (pid == 0) {
    // The child: end with the application, even when it is killed.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(1);
    ::dup2(pipeFds[1], STDOUT_FILENO);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  // The window starts beside the server, not after it on the same processor.
  moveOffThisProcessor(pid);
  server->pid_ = pid;
  server->output_ = pipeFds[0];
  return server;
}

bool EmbeddedDevserver::awaitReady(std::string& error, std::stop_token stop) {
  std::lock_guard lock(readyMutex_);
  if (!ready_) {
    const std::optional<DevserverAnnouncement> announced =
        parseAnnouncement(readFirstLine(output_, kStartTimeoutSeconds, stop));
    ready_ = announced && announced->httpsPort == httpsPort_ && announced->httpPort == httpPort_ &&
             announced->caFile == caFile_;
    if (!*ready_)
      readyError_ = stop.stop_requested() ? "the wait for the reference server was stopped"
                                          : "the reference server did not start";
    closeReservation(httpsReservation_);
    closeReservation(httpReservation_);
  }
  if (!*ready_) error = readyError_;
  return *ready_;
}

void EmbeddedDevserver::requestStop() {
  // The test matters: kill() with the initial -1 would signal every process this user may signal.
  if (pid_ > 0) ::kill(pid_, SIGTERM);
}

EmbeddedDevserver::~EmbeddedDevserver() {
  // The child is stopped before the pipe closes, so that it does not write to one without a
  // reader.
  stopChild(pid_);
  if (output_ >= 0) ::close(output_);
  closeReservation(httpsReservation_);
  closeReservation(httpReservation_);
}

CurlHttpsClient::BeforeFirstTransfer EmbeddedDevserver::readiness(std::FILE* errors) {
  return [this, errors](std::stop_token stop) {
    std::string error;
    if (!awaitReady(error, stop) && !stop.stop_requested())
      std::fprintf(errors, "vantrel: %s\n", error.c_str());
  };
}

}  // namespace vantrel::app
