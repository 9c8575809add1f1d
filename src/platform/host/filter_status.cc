/*
 * Publishes a running filter's process id, port and counters in a small file mapped as shared
 * memory, and reads them back from other processes. The writer takes an exclusive lock before it
 * resizes or maps the file and keeps the descriptor open for its lifetime. The reader treats that
 * lock as the sign that a filter runs, and only then maps the page and copies its values out.
 */
#include "platform/host/filter_status.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/host/host_files.h"

namespace vantrel {

using Page = FilterStatusPage;

namespace {
constexpr char kMagic[8] = {'V', 'T', 'F', 'S', 'T', 'A', 'T', '1'};
}  // namespace

// Writer and reader map this same layout, so both programs must agree on the order and size of the
// fields.
struct FilterStatusPage {
  char magic[8];
  std::atomic<std::int32_t> pid{0};
  std::atomic<std::int32_t> port{0};
  FilterCounters counters;
  std::atomic<std::uint64_t> listedNames{0};
};
// Atomics that are not lock-free may rely on a lock private to one process, which would not work
// across the shared mapping.
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
static_assert(std::atomic<std::int32_t>::is_always_lock_free);

std::filesystem::path filterStatusFile(const std::filesystem::path& dataRoot) {
  return dataRoot / "vantrel-tunnel.status";
}

std::filesystem::path filterLogFile(const std::filesystem::path& dataRoot) {
  return dataRoot / "vantrel-tunnel.log";
}

std::unique_ptr<FilterStatusWriter> FilterStatusWriter::create(const std::filesystem::path& file,
                                                               std::string& error) {
  createDirectories(file.parent_path());
  // The lock belongs to the open file, so a started program that inherited the descriptor could
  // keep it held after the filter ended; O_CLOEXEC prevents that.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = "cannot open " + file.string() + ": " + std::strerror(errno);
    return nullptr;
  }
  // Locking comes before truncation, so a second filter fails here without wiping the counters of
  // the running one.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    error = errno == EWOULDBLOCK ? "another filter is running (it holds " + file.string() + ")"
                                 : "cannot lock " + file.string() + ": " + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  void* mapped = MAP_FAILED;
  // Shrinking to zero first drops the values of an earlier run; growing again fills the page with
  // zero bytes.
  if (::ftruncate(fd, 0) == 0 && ::ftruncate(fd, sizeof(Page)) == 0)
    mapped = ::mmap(nullptr, sizeof(Page), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (mapped == MAP_FAILED) {
    error = "cannot map " + file.string() + ": " + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  Page* page = new (mapped) Page;
  page->pid.store(::getpid());
  // Until this copy the magic bytes are zero from the truncation, and readFilterStatus reports no
  // status for such a page.
  std::memcpy(page->magic, kMagic, sizeof kMagic);
  return std::unique_ptr<FilterStatusWriter>(new FilterStatusWriter(fd, page));
}

FilterStatusWriter::~FilterStatusWriter() {
  // A reader that still has the page mapped sees port 0, meaning not listening. Closing the
  // descriptor comes last and gives up the lock.
  page_->port.store(0);
  page_->~FilterStatusPage();
  ::munmap(page_, sizeof(Page));
  ::close(fd_);
}

FilterCounters& FilterStatusWriter::counters() {
  return page_->counters;
}

void FilterStatusWriter::setListening(int port) {
  page_->port.store(port);
}

void FilterStatusWriter::setListedNames(std::uint64_t names) {
  page_->listedNames.store(names);
}

std::optional<FilterStatus> readFilterStatus(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // A lock we can take is one no filter holds.
  if (::flock(fd, LOCK_SH | LOCK_NB) == 0 || errno != EWOULDBLOCK) {
    ::close(fd);
    return std::nullopt;
  }
  // The size is checked before mapping because touching a mapped page beyond the end of the file
  // raises SIGBUS.
  struct stat info {};
  void* mapped = MAP_FAILED;
  if (::fstat(fd, &info) == 0 && static_cast<std::size_t>(info.st_size) >= sizeof(Page))
    mapped = ::mmap(nullptr, sizeof(Page), PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (mapped == MAP_FAILED) return std::nullopt;
  const Page* page = static_cast<const Page*>(mapped);
  std::optional<FilterStatus> status;
  if (std::memcmp(page->magic, kMagic, sizeof kMagic) == 0) {
    // Each value is loaded on its own while the filter keeps counting, so the numbers need not
    // belong to one instant: `blocked` may include a query that `queries` does not.
    status = FilterStatus{page->pid.load(), page->port.load(), page->counters.queries.load(),
                          page->counters.blocked.load(), page->listedNames.load()};
  }
  ::munmap(mapped, sizeof(Page));
  return status;
}

}  // namespace vantrel
