#include "platform/host/dns/group_list_watcher.h"

#include <malloc.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "platform/host/host_files.h"
#include "platform/host/plist_file_store.h"
#include "store/settings_keys.h"

namespace vantrel {

GroupListWatcher::Loaded GroupListWatcher::load(const std::filesystem::path& storeFile) {
  const auto started = std::chrono::steady_clock::now();
  std::shared_ptr<const DomainList> list;
  {
    const PlistFileStore store(storeFile);
    list = std::make_shared<const DomainList>(
        DomainList::fromValue(store.objectForKey(keys::kAdsList)));
  }
  // The store's copy of a long list was many small pieces: give their memory back, or the
  // filter keeps the list's footprint twice over for as long as it runs.
  ::malloc_trim(0);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  return Loaded{std::move(list), took.count()};
}

GroupListWatcher::GroupListWatcher(std::filesystem::path storeFile,
                                   std::function<void(Loaded)> changed)
    : storeFile_(std::move(storeFile)), changed_(std::move(changed)) {
  const std::filesystem::path folder = storeFile_.parent_path();
  if (!createDirectories(folder)) return;
  notifications_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  stop_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // The store replaces its file by renaming a new one over it; a writer of its own may also
  // write it in place.
  if (notifications_ < 0 || stop_ < 0 ||
      ::inotify_add_watch(notifications_, folder.c_str(),
                          IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM) < 0)
    return;
  thread_ = std::thread([this] { watch(); });
}

GroupListWatcher::~GroupListWatcher() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(stop_, &one, sizeof one);
    thread_.join();
  }
  if (notifications_ >= 0) ::close(notifications_);
  if (stop_ >= 0) ::close(stop_);
}

void GroupListWatcher::watch() {
  const std::string name = storeFile_.filename().string();
  alignas(inotify_event) char buffer[4096];
  while (true) {
    pollfd waits[2] = {{notifications_, POLLIN, 0}, {stop_, POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0) continue;
    if (waits[1].revents) return;
    bool ours = false;
    // Everything that came so far, then one reading for all of it.
    while (true) {
      const ssize_t got = ::read(notifications_, buffer, sizeof buffer);
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && name == event->name) ours = true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    if (ours) changed_(load(storeFile_));
  }
}

}  // namespace vantrel
