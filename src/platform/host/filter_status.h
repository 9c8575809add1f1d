#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace vantrel {

struct FilterStatusPage;

// What the DNS filter (the tunnel's provider process) counts since it started. The filter keeps
// them in its status file, where other processes read them.
struct FilterCounters {
  // Every message answered as a query (malformed ones included; dropped ones not).
  std::atomic<std::uint64_t> queries{0};
  // The queries answered as listed.
  std::atomic<std::uint64_t> blocked{0};
};

// The status file of the filter under the data root, and its log.
std::filesystem::path filterStatusFile(const std::filesystem::path& dataRoot);
std::filesystem::path filterLogFile(const std::filesystem::path& dataRoot);

// The running filter's side of its status file: a small shared mapping that the filter holds
// locked for as long as it runs, so that whoever reads it knows whether it runs (the lock goes
// with the process, however it ends) and sees its counters as they are, without asking it.
class FilterStatusWriter {
 public:
  // Takes the file. Null, with the reason in `error`, when it cannot be made or another filter
  // holds it.
  static std::unique_ptr<FilterStatusWriter> create(const std::filesystem::path& file,
                                                    std::string& error);
  ~FilterStatusWriter();
  FilterStatusWriter(const FilterStatusWriter&) = delete;
  FilterStatusWriter& operator=(const FilterStatusWriter&) = delete;

  FilterCounters& counters();
  void setListening(int port);
  void setListedNames(std::uint64_t names);

 private:
  FilterStatusWriter(int fd, FilterStatusPage* page) : fd_(fd), page_(page) {}
  int fd_;
  FilterStatusPage* page_;
};

struct FilterStatus {
  pid_t pid = 0;
  // 0 while it has not started listening yet.
  int port = 0;
  std::uint64_t queries = 0;
  std::uint64_t blocked = 0;
  std::uint64_t listedNames = 0;
};

// The status of the filter that holds `file`; nothing when none runs.
std::optional<FilterStatus> readFilterStatus(const std::filesystem::path& file);

}  // namespace vantrel
