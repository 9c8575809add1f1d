#include "e2e_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "envelope.h"
#include "platform/crypto.h"
#include "platform/json.h"
#include "platform/manual_loop.h"
#include "store/utilities.h"

extern char** environ;

namespace vantrel::testing {

namespace {

std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace

Dictionary envelopeParameters(const std::string& salt) {
  const std::string uid = "4f1c2a9e-client";
  return {{"app_name", "Vantrel Pro"},
          {"uid", uid},
          {"model", "iPhone10,3"},
          {"language", "en"},
          {"app_ver", "1.2"},
          {"ver", 3},
          {"sign", Utilities::md5Str(uid + salt)}};
}

std::string envelopeKey(const Dictionary& parameters, const std::string& payloadKey) {
  std::string json = writeJson(Value(parameters), true).value();
  Data cipherText = aes128EncryptWithKey(Data(json.begin(), json.end()), payloadKey).value();
  return percentEncodeQuery(base64EncodeLines(
      std::string_view(reinterpret_cast<const char*>(cipherText.data()), cipherText.size())));
}

std::string serviceUrl(const DevserverProcess& server, const std::string& service,
                       const std::string& salt, const std::string& payloadKey) {
  return "https://" + server.host() + "/adc/" + service +
         "?key=" + envelopeKey(envelopeParameters(salt), payloadKey);
}

std::optional<std::string> decipherBody(const std::string& body, const std::string& payloadKey) {
  std::optional<std::string> cipherText = base64DecodeLenient(body);
  if (!cipherText) return std::nullopt;
  std::optional<Data> plain =
      aes128DecryptWithKey(Data(cipherText->begin(), cipherText->end()), payloadKey);
  if (!plain) return std::nullopt;
  return std::string(plain->begin(), plain->end());
}

DevserverOptions withFault(const std::string& fault, const std::string& service) {
  DevserverOptions options;
  options.fault = fault;
  options.faultService = service;
  return options;
}

DevserverOptions withCertificateFor(const std::string& host) {
  DevserverOptions options;
  options.certificateHost = host;
  return options;
}

HttpRequest post(std::string url) {
  HttpRequest request;
  request.url = std::move(url);
  return request;
}

HttpResponse sendAndWait(HttpsClient& client, HttpRequest request,
                         std::shared_ptr<SessionDelegate> delegate) {
  ManualLoop loop;
  std::optional<HttpResponse> response;
  client.send(std::move(request), std::move(delegate), &loop.mainQueue(),
              [&response](HttpResponse received) { response = std::move(received); });
  EXPECT_TRUE(loop.runUntil([&] { return response.has_value(); })) << "no completion";
  if (!response) {
    HttpResponse missing;
    missing.transportError = "no completion";
    return missing;
  }
  return *response;
}

void RecordingDelegate::didReceiveChallenge(
    const AuthenticationChallenge& challenge,
    const std::function<void(ChallengeDisposition)>& handler) {
  {
    std::lock_guard lock(mutex_);
    seen_.push_back({challenge.method, challenge.host,
                     challenge.serverTrust != nullptr && challenge.serverTrust->evaluate()});
  }
  if (answer_) handler(*answer_);
  if (wake_ != nullptr) wake_->post([] {});
}

std::vector<RecordingDelegate::Seen> RecordingDelegate::seen() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

ProgramRun runProgram(const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment) {
  TempDir folder;
  const std::filesystem::path out = folder.path() / "out";
  const std::filesystem::path err = folder.path() / "err";
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const std::string name = text.substr(0, text.find('=') + 1);
    bool overridden = false;
    for (const std::string& given : environment) overridden |= given.rfind(name, 0) == 0;
    if (!overridden) entries.push_back(text);
  }
  entries.insert(entries.end(), environment.begin(), environment.end());
  std::vector<std::string> argumentCopies = arguments;
  std::vector<char*> argv;
  for (std::string& argument : argumentCopies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  ProgramRun run;
  if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = readText(out);
  run.err = readText(err);
  return run;
}

int closedLoopbackPort() {
  int descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(descriptor);
  return port;
}

}  // namespace vantrel::testing
