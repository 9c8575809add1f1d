/*
 * Waits on a thread for a file's link count to reach zero, then calls back once. The constructor
 * opens the file, so its link count can still be read after the last name is gone. An inotify
 * event only prompts that check, and an eventfd ends the wait early for the destructor.
 */
#include "platform/host/dns/removal_watcher.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

namespace vantrel {

RemovalWatcher::RemovalWatcher(const std::filesystem::path& file, std::function<void()> removed)
    : removed_(std::move(removed)) {
  file_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  notifications_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  stop_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // Unlinking changes the link count, an attribute: the file stays open here, so it is not
  // deleted (IN_DELETE_SELF) before this watcher closes it.
  if (file_ < 0 || notifications_ < 0 || stop_ < 0 ||
      ::inotify_add_watch(notifications_, file.c_str(), IN_ATTRIB) < 0)
    return;
  thread_ = std::thread([this] { watch(); });
}

RemovalWatcher::~RemovalWatcher() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(stop_, &one, sizeof one);
    thread_.join();
  }
  for (int fd : {file_, notifications_, stop_})
    if (fd >= 0) ::close(fd);
}

void RemovalWatcher::watch() {
  alignas(inotify_event) char buffer[4096];
  while (true) {
    pollfd waits[2] = {{notifications_, POLLIN, 0}, {stop_, POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0) continue;
    if (waits[1].revents) return;
    // Empties the queue without looking at the events; left unread, they would make poll() return
    // at once each time.
    while (::read(notifications_, buffer, sizeof buffer) > 0) {
    }
    struct stat info {};
    // Mode changes, or removing one of two hard links, also raise the event but leave the count
    // above 0.
    if (::fstat(file_, &info) == 0 && info.st_nlink == 0) {
      removed_();
      return;
    }
  }
}

}  // namespace vantrel
