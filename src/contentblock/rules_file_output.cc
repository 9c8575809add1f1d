#include "contentblock/rules_file_output.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <system_error>

#include "platform/read_file.h"

namespace vantrel {

namespace {

// The mode AtomicFile gives a new rules file; a file with another is replaced, not kept.
constexpr mode_t kRulesFileMode = 0644;

// How much of the existing file is read at a time to compare it: small enough to stay in the
// processor's cache beside the bytes it is compared with.
constexpr std::size_t kCompareStep = 256 << 10;

}  // namespace

RulesFileOutput::RulesFileOutput(std::filesystem::path destination)
    : destination_(std::move(destination)) {
  const int fd = ::open(destination_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return;
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
      (status.st_mode & 07777) == kRulesFileMode && status.st_uid == ::geteuid()) {
    existing_ = fd;
    existingSize_ = static_cast<std::uint64_t>(status.st_size);
    compared_ = std::make_unique_for_overwrite<char[]>(kCompareStep);
  } else {
    ::close(fd);
  }
}

RulesFileOutput::~RulesFileOutput() {
  if (existing_ >= 0) ::close(existing_);
}

void RulesFileOutput::hash(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t taken = std::min(bytes.size(), kBlockSize - inBlock_);
    block_.update(bytes.substr(0, taken));
    bytes.remove_prefix(taken);
    inBlock_ += taken;
    if (inBlock_ == kBlockSize) {
      blockHashes_.push_back(block_.finish());
      block_ = ContentHash();
      inBlock_ = 0;
    }
  }
}

bool RulesFileOutput::write(std::string_view bytes) {
  if (failed_) return false;
  hash(bytes);
  size_ += bytes.size();
  const bool written =
      file_ ? file_->write(bytes) : (existing_ >= 0 && matches(bytes)) || startWriting(bytes);
  failed_ = !written;
  return written;
}

// Whether `bytes`, which end at size_, equal the existing file's bytes there.
bool RulesFileOutput::matches(std::string_view bytes) {
  std::uint64_t at = size_ - bytes.size();
  if (size_ > existingSize_) return false;
  while (!bytes.empty()) {
    const std::size_t step = std::min(bytes.size(), kCompareStep);
    if (!readAt(existing_, compared_.get(), step, at) ||
        std::memcmp(compared_.get(), bytes.data(), step) != 0)
      return false;
    bytes.remove_prefix(step);
    at += step;
  }
  return true;
}

// Leaves the existing file for a temporary one that receives the bytes found equal so far (the
// existing file's first size_ - pending.size() bytes), then `pending`.
bool RulesFileOutput::startWriting(std::string_view pending) {
  file_ = AtomicFile::create(destination_);
  if (!file_) return false;
  if (existing_ >= 0) {
    const std::uint64_t equal = size_ - pending.size();
    for (std::uint64_t at = 0; at < equal;) {
      const std::size_t step =
          static_cast<std::size_t>(std::min<std::uint64_t>(equal - at, kCompareStep));
      if (!readAt(existing_, compared_.get(), step, at) ||
          !file_->write(std::string_view(compared_.get(), step)))
        return false;
      at += step;
    }
    forgetExisting();
  }
  return file_->write(pending);
}

// The existing file goes at the rename, and with it its pages in the page cache, which the rename
// would free while the merge waits: they are dropped meanwhile, on a thread of their own. Not when
// another name links the file (the merge's cache may still read it); only the cached copy goes,
// never a byte of the file.
void RulesFileOutput::forgetExisting() {
  const int fd = existing_;
  existing_ = -1;
  compared_.reset();
  struct stat status {};
  if (::fstat(fd, &status) == 0 && status.st_nlink == 1) {
    try {
      dropping_ = std::jthread([fd] {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
      });
      return;
    } catch (const std::system_error&) {
      // Without a thread the rename frees the pages as before.
    }
  }
  ::close(fd);
}

// Whether the destination's name still leads to the file that was compared (another merge may
// have put its own in place meanwhile).
bool RulesFileOutput::existingIsInPlace() const {
  struct stat named {
  }, open{};
  return ::stat(destination_.c_str(), &named) == 0 && ::fstat(existing_, &open) == 0 &&
         named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

RulesFileOutput::Committed RulesFileOutput::commit() {
  if (inBlock_ > 0 || blockHashes_.empty()) {
    blockHashes_.push_back(block_.finish());
    block_ = ContentHash();
    inBlock_ = 0;
  }
  if (failed_) return Committed::Failed;
  if (!file_ && existing_ >= 0) {
    if (size_ == existingSize_ && existingIsInPlace()) {
      // Its bytes and what finds them: a change of its links or times alone (the cache's link)
      // need not wait for a commit of the journal.
      if (::fdatasync(existing_) != 0) return Committed::Failed;
      // What killed writers left, as a new file's AtomicFile would sweep it.
      removeStaleTemporaryFiles(destination_);
      syncDirectory(destination_.has_parent_path() ? destination_.parent_path()
                                                   : std::filesystem::path("."));
      return Committed::Kept;
    }
    if (!startWriting({})) return Committed::Failed;
  }
  if (dropping_.joinable()) dropping_.join();
  if (!file_ || !file_->commit()) return Committed::Failed;
  return Committed::Replaced;
}

}  // namespace vantrel
