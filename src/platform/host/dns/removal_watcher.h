#pragma once

#include <filesystem>
#include <functional>
#include <thread>

namespace vantrel {

// Calls `removed` once, on a thread of its own, when `file` loses its last name (the file, or
// the folder it is in, was deleted), so that a provider whose data root is gone ends instead of
// running on for nobody. Does nothing when the file cannot be watched.
class RemovalWatcher {
 public:
  RemovalWatcher(const std::filesystem::path& file, std::function<void()> removed);
  // Stops the thread.
  ~RemovalWatcher();
  RemovalWatcher(const RemovalWatcher&) = delete;
  RemovalWatcher& operator=(const RemovalWatcher&) = delete;

 private:
  void watch();

  const std::function<void()> removed_;
  int file_ = -1;
  int notifications_ = -1;
  int stop_ = -1;
  std::thread thread_;
};

}  // namespace vantrel
