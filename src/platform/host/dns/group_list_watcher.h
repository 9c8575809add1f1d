#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "platform/host/dns/domain_list.h"

namespace vantrel {

// The advertising-domain list of the group store ("AdsList"), read through the store at start
// and again whenever the store's file is replaced, on a thread of its own.
class GroupListWatcher {
 public:
  struct Loaded {
    std::shared_ptr<const DomainList> list;
    // The time reading the store and building the list took.
    double seconds = 0;
  };

  // Reads the list now (from the group store in `storeFile`).
  static Loaded load(const std::filesystem::path& storeFile);

  // Watches `storeFile`'s folder (creating it when missing) and calls `changed` on the
  // watcher's thread with the list read after each change; changes that come while a list is
  // read are folded into one further reading. Does nothing when the folder cannot be watched
  // (`watching()` is false).
  GroupListWatcher(std::filesystem::path storeFile, std::function<void(Loaded)> changed);
  // Stops the thread.
  ~GroupListWatcher();
  GroupListWatcher(const GroupListWatcher&) = delete;
  GroupListWatcher& operator=(const GroupListWatcher&) = delete;

  bool watching() const { return thread_.joinable(); }

 private:
  void watch();

  const std::filesystem::path storeFile_;
  const std::function<void(Loaded)> changed_;
  int notifications_ = -1;
  int stop_ = -1;
  std::thread thread_;
};

}  // namespace vantrel
