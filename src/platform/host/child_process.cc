#include "platform/host/child_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/host/stop_event.h"

namespace vantrel {

std::string readFirstLine(int descriptor, double timeoutSeconds, std::stop_token stop) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(timeoutSeconds));
  const StopEvent stopped(std::move(stop));
  std::string line;
  while (line.find('\n') == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd pollers[] = {{descriptor, POLLIN, 0}, {stopped.descriptor(), POLLIN, 0}};
    const int ready = ::poll(pollers, 2, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || pollers[1].revents != 0) break;
    char buffer[256];
    const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    line.append(buffer, static_cast<std::size_t>(count));
  }
  return line.substr(0, line.find('\n'));
}

namespace {

// Whether the child exited (and was reaped) within `seconds`. The wait ends as the child does,
// through a process descriptor; a kernel without them is asked every few milliseconds.
bool reapedWithin(pid_t pid, double seconds) {
  const auto reaped = [pid] {
    const pid_t done = ::waitpid(pid, nullptr, WNOHANG);
    // ECHILD means there is no such child left to wait for, which counts as reaped.
    return done == pid || (done < 0 && errno == ECHILD);
  };
  if (reaped()) return true;
  const int exited = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (exited >= 0) {
    pollfd poller{exited, POLLIN, 0};
    while (::poll(&poller, 1, static_cast<int>(seconds * 1000)) < 0 && errno == EINTR) {
    }
    ::close(exited);
    // The descriptor only signals the exit; waitpid() still has to collect the child.
    return reaped();
  }
  constexpr auto kStep = std::chrono::milliseconds(10);
  const int steps = static_cast<int>(seconds * 1000 / kStep.count());
  for (int i = 0; i < steps; ++i) {
    std::this_thread::sleep_for(kStep);
    if (reaped()) return true;
  }
  return false;
}

}  // namespace

void stopChild(pid_t pid, double graceSeconds) {
  // kill() takes zero or a negative pid as a group of processes.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  if (reapedWithin(pid, graceSeconds)) return;
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace vantrel
