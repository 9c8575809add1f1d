#include "support/devserver_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/host/child_process.h"
#include "platform/host/devserver_announcement.h"
#include "platform/json.h"

extern char** environ;

namespace vantrel::testing {

namespace {

// A safety net for a server that never reports; never a measurement.
constexpr double kStartTimeoutSeconds = 30;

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
  const std::filesystem::path errors = root / "stderr.txt";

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

  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text(*entry);
    if (text.rfind("VANTREL_PAYLOAD_KEY=", 0) != 0 && text.rfind("VANTREL_SIGN_SALT=", 0) != 0)
      environment.push_back(text);
  }
  environment.push_back("VANTREL_PAYLOAD_KEY=" + options.payloadKey);
  environment.push_back("VANTREL_SIGN_SALT=" + options.signatureSalt);

  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int output[2];
  if (::pipe2(output, O_CLOEXEC) != 0) {
    error_ = "cannot make a pipe";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int spawned =
      ::posix_spawn(&pid_, VANTREL_DEVSERVER, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(output[1]);
  if (spawned != 0) {
    pid_ = -1;
    ::close(output[0]);
    error_ = std::string("cannot start ") + VANTREL_DEVSERVER;
    return;
  }
  const std::string line = readFirstLine(output[0], kStartTimeoutSeconds);
  ::close(output[0]);
  if (const std::optional<DevserverAnnouncement> announced = parseAnnouncement(line)) {
    httpsPort_ = announced->httpsPort;
    httpPort_ = announced->httpPort;
    caFile_ = announced->caFile;
  }
  if (!running() || httpPort_ <= 0 || caFile_.empty()) {
    httpsPort_ = 0;
    error_ = "the server did not start: \"" + line + "\" " + readText(errors);
  }
}

DevserverProcess::~DevserverProcess() {
  stopChild(pid_);
}

std::string DevserverProcess::host() const {
  return "127.0.0.1:" + std::to_string(httpsPort_);
}

void DevserverProcess::writeReply(const std::string& service, const std::string& json) const {
  const std::filesystem::path target = replies_ / (service + ".json");
  const std::filesystem::path temporary = replies_ / (service + ".json.tmp");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << json;
  }
  std::filesystem::rename(temporary, target);
}

std::vector<Value> DevserverProcess::loggedRequests() const {
  std::vector<Value> entries;
  std::istringstream lines(readText(requestLog_));
  for (std::string line; std::getline(lines, line);) {
    if (std::optional<Value> entry = readJson(line)) entries.push_back(*entry);
  }
  return entries;
}

}  // namespace vantrel::testing
