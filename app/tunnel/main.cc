// vantrel-tunnel: the host's packet-tunnel provider extension. A DNS filter on 127.0.0.1 that
// answers the names of the group store's "AdsList" (and the names below them) as blocked and
// forwards every other query. The host's tunnel manager starts it when the connection starts and
// stops it (SIGTERM) when the connection stops.
//
// Settings: those of the application (VANTREL_DATA_ROOT, VANTREL_BUNDLE_ID, ...) and the
// VANTREL_DNS_* ones (see filter_settings.h). Once it listens it prints
//   listening 127.0.0.1:PORT names N seconds S
// (also on the descriptor VANTREL_TUNNEL_READY_FD, when set, which it then closes), and after
// each change of the list
//   list names N seconds S
// It ends on SIGTERM or SIGINT, and when its status file is deleted (with the data root).
// Exit status: 0 after SIGTERM, SIGINT or the deletion; 1 when it cannot start; 2 for a
// malformed setting.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host/dns/dns_filter.h"
#include "platform/host/dns/filter_settings.h"
#include "platform/host/dns/group_list_watcher.h"
#include "platform/host/dns/removal_watcher.h"
#include "platform/host/filter_status.h"
#include "platform/host/host_platform.h"
#include "platform/read_file.h"

namespace {

vantrel::DnsFilter* runningFilter = nullptr;

void stopOnSignal(int) {
  if (runningFilter) runningFilter->stop();
}

// Tells whoever started it, on the descriptor VANTREL_TUNNEL_READY_FD names (when it does), that
// it listens; then closes that descriptor.
void reportReady(const char* line) {
  const char* named = std::getenv("VANTREL_TUNNEL_READY_FD");
  if (!named || !*named) return;
  const int fd = std::atoi(named);
  if (fd < 3) return;
  [[maybe_unused]] ssize_t written = ::write(fd, line, std::strlen(line));
  ::close(fd);
}

int fail(int status, const std::string& reason) {
  std::fprintf(stderr, "vantrel-tunnel: %s\n", reason.c_str());
  return status;
}

}  // namespace

int main(int argc, char**) {
  using namespace vantrel;
  if (argc > 1) {
    std::fputs("usage: vantrel-tunnel (settings come from the VANTREL_* environment)\n", stderr);
    return 2;
  }
  std::string error;
  const std::optional<HostSettings> settings = loadHostSettings(processEnvironment(), error);
  if (!settings) return fail(2, error);
  std::string resolvConf;
  readWholeFile("/etc/resolv.conf", resolvConf);
  std::optional<DnsFilterOptions> options =
      filterOptionsFrom(processEnvironment(), resolvConf, error);
  if (!options) return fail(2, error);

  std::unique_ptr<FilterStatusWriter> status =
      FilterStatusWriter::create(filterStatusFile(settings->dataRoot), error);
  if (!status) return fail(1, error);
  const std::filesystem::path storeFile =
      suiteStoreFile(settings->dataRoot, settings->config.applicationGroup());
  GroupListWatcher::Loaded first = GroupListWatcher::load(storeFile);

  std::unique_ptr<DnsFilter> filter = DnsFilter::open(*options, status->counters(), error);
  if (!filter) return fail(1, error);
  filter->setList(first.list);
  status->setListedNames(first.list->size());

  struct sigaction action {};
  action.sa_handler = stopOnSignal;
  sigemptyset(&action.sa_mask);
  runningFilter = filter.get();
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  GroupListWatcher watcher(storeFile, [&](GroupListWatcher::Loaded loaded) {
    status->setListedNames(loaded.list->size());
    filter->setList(loaded.list);
    std::printf("list names %zu seconds %.3f\n", loaded.list->size(), loaded.seconds);
    std::fflush(stdout);
  });
  if (!watcher.watching())
    std::fprintf(stderr, "vantrel-tunnel: cannot watch %s; the list stays as it is\n",
                 storeFile.parent_path().c_str());

  // A data root that is deleted (a test's temporary folder, a reset) takes the filter with it.
  RemovalWatcher removal(filterStatusFile(settings->dataRoot), [&] { filter->stop(); });

  status->setListening(filter->port());
  char listening[160];
  std::snprintf(listening, sizeof listening, "listening 127.0.0.1:%d names %zu seconds %.3f\n",
                filter->port(), first.list->size(), first.seconds);
  std::fputs(listening, stdout);
  std::fflush(stdout);
  reportReady(listening);
  filter->run();
  runningFilter = nullptr;
  return 0;
}
