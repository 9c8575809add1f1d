// vantrel-devserver: the reference server on loopback. See --help.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "certificates.h"
#include "dev_server.h"
#include "fault.h"
#include "platform/host/devserver_announcement.h"
#include "request_log.h"
#include "secrets_loader.h"

#include "platform/host/devserver_announcement.h"

namespace {

using namespace vantrel::devserver;

constexpr const char* kUsage =
    "usage: vantrel-devserver [options]\n"
    "  --https-port N      port of the services and the pages under /ad/ over HTTPS (0, the\n"
    "                      default: any free port)\n"
    "  --http-port N       port of the pages under /ad/ over plain HTTP (0, the default: any "
    "free)\n"
    "  --replies DIR       folder of <service>.json reply files, read at every request\n"
    "  --pages DIR         folder of the pages served under /ad/, each NAME.html in it or in\n"
    "                      one of its LANGUAGE.lproj folders (default: the resources)\n"
    "  --state DIR         where the CA (DIR/ca.pem) and the server certificate are kept\n"
    "  --cert-host NAME    make the server certificate for NAME only (not for loopback)\n"
    "  --fault KIND        status:CODE, empty-body, wrong-key, plain:TEXT, delay:SECONDS,\n"
    "                      trickle:SECONDS or redirect:CODE:ADDRESS\n"
    "  --fault-service S   apply the fault to service S only\n"
    "  --log FILE          append the request log to FILE instead of standard output\n"
    "The payload key and the signature salt come from VANTREL_PAYLOAD_KEY and VANTREL_SIGN_SALT,\n"
    "else from Config.plist in VANTREL_RESOURCES (else the source tree's resources).\n"
    "Once bound it prints: listening https=PORT http=PORT ca=PATH\n";

// Tells an unset variable (nothing) from one set to an empty string, and copies the value so that
// it does not depend on getenv's storage.
std::optional<std::string> environmentValue(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Falls through from XDG_STATE_HOME to HOME to the temporary folder. An empty variable counts as
// unset, since it would make the path relative to the working folder.
std::filesystem::path defaultStateFolder() {
  if (std::optional<std::string> state = environmentValue("XDG_STATE_HOME");
      state && !state->empty())
    return std::filesystem::path(*state) / "vantrel-devserver";
  if (std::optional<std::string> home = environmentValue("HOME"); home && !home->empty())
    return std::filesystem::path(*home) / ".local" / "state" / "vantrel-devserver";
  return std::filesystem::temp_directory_path() / "vantrel-devserver";
}

std::optional<int> parsePort(const std::string& text) {
  // Digits alone, five at most: signs and spaces are refused, and stoi sees at most 99999, so it
  // can neither throw nor overflow.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  int port = std::stoi(text);
  if (port > 65535) return std::nullopt;
  return port;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "vantrel-devserver: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  ServerOptions options;
  options.replies = std::filesystem::path(VANTREL_DEVSERVER_SOURCE_DIR) / "replies";
  // The server's privacy pages are the application's own copies.
  options.pages = std::filesystem::path(VANTREL_SOURCE_RESOURCES);
  std::filesystem::path state = defaultStateFolder();
  std::string certificateHost;
  std::optional<std::string> logFile;

  // Options are handled from left to right and a repeated one overrides the earlier; --help ends
  // the run only if nothing before it was refused.
  std::vector<std::string> arguments(argv + 1, argv + argc);
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& flag = arguments[i];
    if (flag == "--help" || flag == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // Apart from --help every option takes a value, so a flag in last place is refused before it
    // is looked up. The value is whatever comes next, even if it begins with dashes: "--log
    // --help" logs to a file named --help.
    if (i + 1 >= arguments.size()) return fail("unknown option or missing value: " + flag);
    const std::string& value = arguments[++i];
    if (flag == "--https-port" || flag == "--http-port") {
      std::optional<int> port = parsePort(value);
      if (!port) return fail(flag + " must be a port number from 0 to 65535");
      (flag == "--https-port" ? options.httpsPort : options.httpPort) = *port;
    } else if (flag == "--replies") {
      options.replies = value;
    } else if (flag == "--pages") {
      options.pages = value;
    } else if (flag == "--state") {
      state = value;
    } else if (flag == "--cert-host") {
      if (!isCertificateHostName(value)) return fail("--cert-host must be a host name");
      certificateHost = value;
    } else if (flag == "--fault") {
      options.fault = parseFault(value);
      if (!options.fault)
        return fail(
            "--fault must be status:CODE, empty-body, wrong-key, plain:TEXT, delay:SECONDS, "
            "trickle:SECONDS or redirect:CODE:ADDRESS");
    } else if (flag == "--fault-service") {
      if (!DevServer::isService(value))
        return fail("--fault-service must be listAds, listAafari, tryOnce or getUpInfo");
      options.faultService = value;
    } else if (flag == "--log") {
      logFile = value;
    } else {
      std::fputs(kUsage, stderr);
      return fail("unknown option: " + flag);
    }
  }

  // Every request would fail on it.
  std::error_code status;
  // The error_code overload makes a path that cannot be examined count as no folder instead of
  // throwing.
  if (!std::filesystem::is_directory(options.replies, status))
    return fail("--replies " + options.replies.string() + ": no such folder");

  std::string error;
  const std::filesystem::path resources =
      environmentValue("VANTREL_RESOURCES").value_or(VANTREL_SOURCE_RESOURCES);
  std::optional<Secrets> secrets = loadSecrets(&environmentValue, resources, error);
  if (!secrets) return fail(error);
  std::optional<Credentials> credentials = ensureCredentials(state, certificateHost, error);
  if (!credentials) return fail(error);
  // Copied now because `credentials` is moved into the server below, while the announcement still
  // needs the path.
  const std::filesystem::path caFile = credentials->caFile;

  std::FILE* logStream = stdout;
  if (logFile) {
    // Append mode keeps the lines of earlier runs. The stream is handed to RequestLog, whose
    // close() closes it at the end.
    logStream = std::fopen(logFile->c_str(), "a");
    if (logStream == nullptr) return fail("cannot open the log file " + *logFile);
  }
  RequestLog log(logStream);

  // The signals that end the server are taken by sigwait below, on no other thread.
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t endSignals;
  sigemptyset(&endSignals);
  sigaddset(&endSignals, SIGINT);
  sigaddset(&endSignals, SIGTERM);
  sigaddset(&endSignals, SIGHUP);
  // Blocked before the server is made and started: a thread inherits the mask of the one that
  // creates it, so threads started from here on leave these signals pending for sigwait. Without
  // the block, a signal's default action would end the process before the log is closed.
  pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);

  DevServer server(std::move(options), std::move(*secrets), std::move(*credentials), log);
  // Binding comes before the announcement because a port given as 0 gets its number only when
  // bound.
  if (!server.bind(error)) return fail(error);
  // Bound sockets already queue connections: the starter may go on while the threads start.
  std::printf("%s\n",
              vantrel::formatAnnouncement({server.httpsPort(), server.httpPort(), caFile}).c_str());
  // Standard output to a pipe is fully buffered, so without the flush a starter waiting for the
  // line would not see it.
  std::fflush(stdout);
  server.start();

  int received = 0;
  // Holds the main thread until one of the three signals arrives. Which one is not looked at: each
  // ends the process with status 0.
  sigwait(&endSignals, &received);
  // Nothing is left to save once the log is: the process ends without joining the server's
  // threads one by one, which its starter would wait for at every exit.
  log.close();
  // _Exit runs no destructors or atexit handlers and need not flush stdio, so what standard output
  // still holds is written here.
  std::fflush(stdout);
  std::_Exit(0);
}
