#include "embedded_devserver.h"

#include "platform/host/child_process.h"
#include "platform/host/devserver_announcement.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace vantrel::app {

namespace {

// A safety net for a server that never reports.
constexpr double kStartTimeoutSeconds = 20;

}  // namespace

std::filesystem::path executableFolder() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : self.parent_path();
}

std::unique_ptr<EmbeddedDevserver> EmbeddedDevserver::start(
    const std::filesystem::path& stateFolder, std::string& error) {
  std::unique_ptr<EmbeddedDevserver> server = launch(stateFolder, error);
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
  const std::string state = stateFolder.string();
  const std::string log = (stateFolder / "requests.log").string();
  const std::string path = program.string();
  std::vector<std::string> arguments{path,  "--https-port", "0", "--http-port", "0", "--state",
                                     state, "--log",        log};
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
  const pid_t pid = ::fork();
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
  std::unique_ptr<EmbeddedDevserver> server(new EmbeddedDevserver);
  server->pid_ = pid;
  server->output_ = pipeFds[0];
  return server;
}

bool EmbeddedDevserver::awaitReady(std::string& error) {
  const std::optional<DevserverAnnouncement> announced =
      parseAnnouncement(readFirstLine(output_, kStartTimeoutSeconds));
  if (!announced) {
    error = "the reference server did not start";
    return false;
  }
  httpsPort_ = announced->httpsPort;
  httpPort_ = announced->httpPort;
  caFile_ = announced->caFile;
  return true;
}

EmbeddedDevserver::~EmbeddedDevserver() {
  stopChild(pid_);
  if (output_ >= 0) ::close(output_);
}

}  // namespace vantrel::app
