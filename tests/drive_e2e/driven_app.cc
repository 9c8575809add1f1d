/*
 * Runs the application as a child process and talks to it line by line: commands go down one pipe,
 * answers come back through another, and error output goes to a temporary file. The constructor
 * starts the process, send writes a command and collects its answer through readLine, and quit
 * ends and reaps the process. Answers carry no mark of the command they belong to, so each has to
 * be read to its last line before the next command is sent. After quit the descriptors and pid_
 * are -1, which makes later calls return at once.
 */
#include "driven_app.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace vantrel::testing {

namespace {

// A safety net for a program that stops answering; never a measurement.
constexpr int kAnswerLimitMilliseconds = 90000;

}  // namespace

DrivenApp::DrivenApp(const std::map<std::string, std::string>& environment) {
  // A program that ended early (refusing its settings) must not end the test with a write.
  ::signal(SIGPIPE, SIG_IGN);
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry; ++entry) {
    // Splits at the first equals sign, so "A=b=c" becomes the name "A" with the value "b=c".
    const std::string text = *entry;
    const auto equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  // Should a test connect the tunnel, its provider's DNS filter takes a free port and names an
  // upstream on loopback (it is never asked): nothing reaches beyond the machine.
  variables["VANTREL_DNS_PORT"] = "0";
  variables["VANTREL_DNS_UPSTREAM"] = "127.0.0.1:1";
  // Applied last, so a test can override both inherited variables and the DNS defaults above.
  for (const auto& [name, value] : environment) {
    if (value.empty())
      variables.erase(name);
    else
      variables[name] = value;
  }
  std::vector<std::string> entries;
  for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
  // These pointers lead into the strings of `entries`, which must not change until the spawn is
  // done. The null pointer marks the end of the array.
  std::vector<char*> envp;
  for (std::string& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);

  // mkstemp writes the chosen name over the X characters, so this has to be a writable array.
  char errorTemplate[] = "/tmp/vantrel-drive-stderr-XXXXXX";
  const int errorFd = ::mkstemp(errorTemplate);
  errorFile_ = errorTemplate;
  int in[2];
  int out[2];
  // Close-on-exec keeps the parent's pipe ends out of the child. A child holding the write end of
  // its own input would not see it end when quit closes input_. The copies made by dup2 below do
  // not carry the flag and stay open.
  if (errorFd < 0 || ::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errorFd, STDERR_FILENO);
  std::string program = VANTREL_APP;
  std::string drive = "--drive";
  char* argv[] = {program.data(), drive.data(), nullptr};
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(errorFd);
  input_ = in[1];
  output_ = out[0];
  // On failure posix_spawn returns an error number; pid_ then stays -1 and running() is false.
  if (spawned == 0) pid_ = pid;
}

DrivenApp::~DrivenApp() {
  quit();
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove(errorFile_, ignored);
}

// The deadline covers the whole line, not each read. Bytes after the newline stay in buffered_ for
// the next call: from "a\nok\n" this returns "a" and keeps "ok\n".
bool DrivenApp::readLine(std::string& line) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerLimitMilliseconds);
  for (;;) {
    if (const auto end = buffered_.find('\n'); end != std::string::npos) {
      line = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0 || output_ < 0) return false;
    pollfd poller{output_, POLLIN, 0};
    if (::poll(&poller, 1, int(left)) <= 0) return false;
    char chunk[4096];
    const ssize_t count = ::read(output_, chunk, sizeof chunk);
    if (count <= 0) return false;
    buffered_.append(chunk, std::size_t(count));
  }
}

std::vector<std::string> DrivenApp::send(const std::string& command) {
  std::vector<std::string> answer;
  if (input_ < 0) return answer;
  const std::string line = command + "\n";
  if (::write(input_, line.data(), line.size()) != ssize_t(line.size())) return answer;
  std::string received;
  while (readLine(received)) {
    answer.push_back(received);
    // An answer ends at "ok", at "ok " with more text, or at "error:"; a content line must not
    // begin that way. Without such a line, what arrived so far is returned.
    if (received == "ok" || received.rfind("ok ", 0) == 0 || received.rfind("error:", 0) == 0)
      break;
  }
  return answer;
}

int DrivenApp::quit() {
  if (pid_ <= 0) return -1;
  if (input_ >= 0) {
    const char command[] = "quit\n";
    // A failed write is ignored, as the program may have ended already.
    [[maybe_unused]] const ssize_t written = ::write(input_, command, sizeof command - 1);
    ::close(input_);
    input_ = -1;
  }
  int status = 0;
  pid_t done = 0;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerLimitMilliseconds);
  // Drains what it still says, so that it never blocks on a full pipe, until it closes its
  // output at its end.
  while (output_ >= 0 && std::chrono::steady_clock::now() < deadline) {
    // Waiting in slices of 100 milliseconds lets the loop look at the deadline again.
    pollfd poller{output_, POLLIN, 0};
    if (::poll(&poller, 1, 100) <= 0) continue;
    char chunk[4096];
    if (::read(output_, chunk, sizeof chunk) <= 0) {
      ::close(output_);
      output_ = -1;
    }
  }
  // The blocking wait is reached only after the output has closed. Otherwise `done` stays 0 and
  // the process is killed, then reaped.
  if (output_ < 0) done = ::waitpid(pid_, &status, 0);
  if (done == 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
  }
  pid_ = -1;
  if (output_ >= 0) ::close(output_);
  output_ = -1;
  // A process that was killed or died from a signal gives -1, not an exit status.
  return done > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string DrivenApp::errors() const {
  std::ifstream in(errorFile_);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> linesWith(const std::vector<std::string>& lines, const std::string& text) {
  std::vector<std::string> found;
  for (const std::string& line : lines)
    if (line.find(text) != std::string::npos) found.push_back(line);
  return found;
}

}  // namespace vantrel::testing
