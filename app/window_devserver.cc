/*
 * Runs the reference server as a child process for as long as a WindowDevserver object lives.
 * start() forks it with its standard output on a pipe and blocks until its first line gives the
 * two ports and the CA file, or until the time runs out. The destructor stops and reaps the child,
 * then closes the pipe.
 */
#include "window_devserver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace vantrel::app {

namespace {

constexpr int kStartTimeoutMilliseconds = 20000;

// Reads the first line the child writes, waiting at most until the deadline.
bool readLine(int fd, std::string& line) {
  // Fixed once for the whole line, so a child that writes a byte now and then cannot extend the
  // wait.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMilliseconds);
  line.clear();
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return false;
    pollfd entry{fd, POLLIN, 0};
    // A closed pipe also wakes poll(), and read() then returns 0, so a child that exits without a
    // line fails at once instead of after the full 20 seconds.
    const int ready = ::poll(&entry, 1, int(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char c;
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (c == '\n') return true;
    line += c;
  }
}

}  // namespace

std::filesystem::path executableFolder() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : self.parent_path();
}

std::unique_ptr<WindowDevserver> WindowDevserver::start(const std::filesystem::path& stateFolder,
                                                        std::string& error) {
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
  // The ports are passed as 0, and the actual ones are read from the server's first line.
  std::vector<std::string> arguments{path,  "--https-port", "0", "--http-port", "0", "--state",
                                     state, "--log",        log};
  // A folder of replies of one's own (for trying the application against other answers).
  if (const char* replies = std::getenv("VANTREL_DEVSERVER_REPLIES"); replies && *replies) {
    arguments.push_back("--replies");
    arguments.push_back(replies);
  }
  // These pointers lead into the strings of `arguments`, so nothing may be added there from here
  // on. Building the array before fork() also keeps allocation out of the child.
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);

  int pipeFds[2];
  // Close-on-exec keeps both pipe ends out of the new program; dup2() makes a copy on standard
  // output without that flag.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    error = "cannot make a pipe for the reference server";
    return nullptr;
  }
  // Taken before the fork so the child can tell whether its parent died before prctl() took
  // effect, in which case no death signal would come.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    error = "cannot start the reference server";
    return nullptr;
  }
  // The kernel sends the death signal when the thread that forked ends, so start() belongs on a
  // thread that outlives the need for the server.
  if (pid == 0) {
    // The child: end with the application, even when it is killed.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(1);
    ::dup2(pipeFds[1], STDOUT_FILENO);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  // From here the object owns the process and the pipe, so the failure return below also stops the
  // child.
  std::unique_ptr<WindowDevserver> server(new WindowDevserver);
  server->pid_ = pid;
  server->output_ = pipeFds[0];
  std::string line;
  int https = 0;
  int http = 0;
  char ca[4096] = {0};
  // All three fields must match, as in `listening https=4001 http=4002 ca=/tmp/ca.pem`. The width
  // 4095 leaves room for the terminating zero, and the path may contain spaces.
  if (!readLine(server->output_, line) ||
      std::sscanf(line.c_str(), "listening https=%d http=%d ca=%4095[^\n]", &https, &http, ca) !=
          3) {
    error = "the reference server did not start";
    return nullptr;
  }
  server->httpsPort_ = https;
  server->httpPort_ = http;
  server->caFile_ = ca;
  return server;
}

WindowDevserver::~WindowDevserver() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    // A few seconds to end cleanly, then for good.
    for (int i = 0; i < 100; ++i) {
      // WNOHANG gives 0 while the child still runs; 100 rounds of 50 ms allow it about 5 seconds.
      const pid_t done = ::waitpid(pid_, nullptr, WNOHANG);
      if (done == pid_ || (done < 0 && errno != EINTR)) {
        // Marks the child as gone, so the SIGKILL below cannot reach another process that was
        // given the same id.
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
  if (output_ >= 0) ::close(output_);
}

}  // namespace vantrel::app
