/*
 * Runs the reference server as a child process for the length of a test. The constructor prepares
 * a folder, starts the program and waits for one line on its standard output, which announces the
 * ports and the CA file. From then on the two sides share only files: the test replaces replies
 * that the server reads, and reads the log that the server writes. The state of the object hangs
 * on httpsPort_, which is above 0 only after a complete announcement.
 */
#include "support/devserver_process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/host/child_process.h"
#include "platform/host/devserver_announcement.h"
#include "platform/json.h"
#include "support/run_program.h"

namespace vantrel::testing {

namespace {

// A safety net for a server that never reports; never a measurement.
constexpr double kStartTimeoutSeconds = 30;

// Gives an empty string when the file is missing, so callers need no check of their own.
std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace

DevserverProcess::DevserverProcess(DevserverOptions options) {
  const std::filesystem::path root = folder_.path();
  replies_ = options.replies.value_or(root / "replies");
  if (!options.replies)
    std::filesystem::copy(VANTREL_DEVSERVER_REPLIES, replies_,
                          std::filesystem::copy_options::recursive);
  requestLog_ = root / "requests.log";
  errors_ = root / "stderr.txt";

  std::vector<std::string> arguments = {VANTREL_DEVSERVER,
                                        "--https-port",
                                        std::to_string(options.httpsPort),
                                        "--http-port",
                                        std::to_string(options.httpPort),
                                        "--replies",
                                        replies_.string(),
                                        "--state",
                                        options.state.value_or(root / "state").string(),
                                        "--log",
                                        requestLog_.string()};
  if (options.pages) arguments.insert(arguments.end(), {"--pages", options.pages->string()});
  if (!options.fault.empty()) arguments.insert(arguments.end(), {"--fault", options.fault});
  if (!options.faultService.empty())
    arguments.insert(arguments.end(), {"--fault-service", options.faultService});
  if (!options.certificateHost.empty())
    arguments.insert(arguments.end(), {"--cert-host", options.certificateHost});

  const StartedProgram started =
      startProgram(arguments,
                   childEnvironment({"VANTREL_PAYLOAD_KEY=" + options.payloadKey,
                                     "VANTREL_SIGN_SALT=" + options.signatureSalt}),
                   errors_);
  pid_ = started.pid;
  if (pid_ < 0) {
    error_ = std::string("cannot start ") + VANTREL_DEVSERVER;
    return;
  }
  // Blocks until the first line or the timeout. Nothing else is read from the pipe, and its read
  // end is closed next, so later output of the server on stdout would meet a broken pipe.
  const std::string line = readFirstLine(started.output, kStartTimeoutSeconds);
  ::close(started.output);
  if (const std::optional<DevserverAnnouncement> announced = parseAnnouncement(line)) {
    httpsPort_ = announced->httpsPort;
    httpPort_ = announced->httpPort;
    caFile_ = announced->caFile;
  }
  // An announcement lacking either port or the CA file counts as a failure. running() is derived
  // from httpsPort_, so the port is reset to 0; the child may still be alive and is left to the
  // destructor.
  if (!running() || httpPort_ <= 0 || caFile_.empty()) {
    httpsPort_ = 0;
    error_ = "the server did not start: \"" + line + "\" " + readText(errors_);
  }
}

DevserverProcess::~DevserverProcess() {
  int status = 0;
  // WNOHANG makes waitpid return 0 at once for a live child, and pid_ only if it has already
  // exited. In that case this call has reaped it and the process id may be reused, so the function
  // returns without reaching stopChild. A server that never came up is not reported here; the test
  // learns of it from error().
  if (running() && ::waitpid(pid_, &status, WNOHANG) == pid_) {
    ADD_FAILURE() << "the reference server exited before the test ended ("
                  << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                          : "status " + std::to_string(WEXITSTATUS(status)))
                  << "):\n"
                  << readText(errors_);
    return;
  }
  stopChild(pid_);
}

std::string DevserverProcess::host() const {
  return "127.0.0.1:" + std::to_string(httpsPort_);
}

void DevserverProcess::writeReply(const std::string& service, const std::string& json) const {
  const std::filesystem::path target = replies_ / (service + ".json");
  const std::filesystem::path temporary = replies_ / (service + ".json.tmp");
  {
    // The inner scope closes and flushes the file before the rename. Renaming within one folder
    // swaps the reply in one step, so the server reads either the old text or the new one, not a
    // part.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << json;
  }
  std::filesystem::rename(temporary, target);
}

std::vector<Value> DevserverProcess::loggedRequests() const {
  std::vector<Value> entries;
  std::istringstream lines(readText(requestLog_));
  for (std::string line; std::getline(lines, line);) {
    // Lines that do not parse are skipped, such as a last one that the server is still writing.
    if (std::optional<Value> entry = readJson(line)) entries.push_back(*entry);
  }
  return entries;
}

}  // namespace vantrel::testing
