#include "platform/host/shared_plist_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/atomic_file.h"
#include "platform/host/host_files.h"
#include "platform/host/plist_value.h"

namespace vantrel {

namespace {

// The inter-process lock of a file, held while the object lives.
class FileLock {
 public:
  explicit FileLock(const std::filesystem::path& lockFile)
      : fd_(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
    while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_;
};

std::filesystem::path lockFileOf(const std::filesystem::path& file) {
  std::string name = ".";
  name += file.filename().string();
  name += ".lock";
  return file.parent_path() / name;
}

}  // namespace

SharedPlistFile::SharedPlistFile(std::filesystem::path file, Value::Type topType)
    : file_(std::move(file)), lockFile_(lockFileOf(file_)), topType_(topType) {
  removeStaleTemporaryFiles(file_);
}

bool SharedPlistFile::refresh(bool locked) const {
  if (read_ && fileVersion(file_) == version_) return true;
  std::string bytes;
  FileVersion version;
  const FileRead read = readWholeFile(file_, bytes, &version);
  read_ = true;
  ++reads_;
  readFile_.reset();
  if (read == FileRead::Missing) {
    content_ = Value();
    version_.reset();
    return true;
  }
  if (read == FileRead::Read) {
    // Shared by the content (whose texts may lie in it) and the dictionary writer.
    auto file = std::make_shared<const std::string>(std::move(bytes));
    std::optional<Value> value = valueFromPlistData(file, &readLayout_);
    if (value && value->type() == topType_) {
      content_ = std::move(*value);
      version_ = version;
      mayWrite_ = true;
      if (content_.isDictionary() && !readLayout_.entries.empty()) readFile_ = std::move(file);
      return true;
    }
  }
  // Damaged. Another process may be replacing it right now: only under the lock is it certain
  // that the damaged file is the one moved aside.
  if (!locked) {
    read_ = false;
    return false;
  }
  content_ = Value();
  version_ = version;
  movedAside_ = moveAsideCorrupt(file_);
  mayWrite_ = movedAside_.has_value();
  if (mayWrite_) version_.reset();
  return true;
}

Value SharedPlistFile::content() const {
  {
    std::lock_guard state(stateMutex_);
    if (refresh(false)) return content_;
  }
  // The inter-process lock comes before the state, as in update(). Without a lock file (a
  // directory that cannot be written) no writer of ours can replace the file either.
  FileLock lock(lockFile_);
  std::lock_guard state(stateMutex_);
  refresh(true);
  return content_;
}

std::optional<std::filesystem::path> SharedPlistFile::movedAside() const {
  std::lock_guard lock(stateMutex_);
  return movedAside_;
}

bool SharedPlistFile::update(const Change& change) {
  std::lock_guard updating(updateMutex_);
  if (!createDirectories(file_.parent_path())) return false;
  FileLock lock(lockFile_);
  if (!lock.held()) return false;
  Value current;
  bool reread = false;
  std::shared_ptr<const std::string> readFile;
  BinaryPlistLayout readLayout;
  {
    std::lock_guard state(stateMutex_);
    refresh(true);
    if (!mayWrite_) return false;
    current = content_;
    reread = reads_ != writerAtRead_;
    writerAtRead_ = reads_;
    readFile = std::move(readFile_);
    readFile_.reset();
    if (readFile) readLayout = std::move(readLayout_);
  }
  if (reread) {
    // The writer kept values that the file read since replaced: it takes that file's instead.
    if (readFile && current.isDictionary())
      dictionaryWriter_.adopt(std::move(readFile), readLayout, *current.asDictionary());
    else
      dictionaryWriter_.clear();
  }
  std::optional<Value> next = change(current);
  if (!next) return true;
  if (!write(*next)) return false;
  std::lock_guard state(stateMutex_);
  content_ = std::move(*next);
  // Our own file: the next read or update takes content_ as it is, without reading it again.
  version_ = fileVersion(file_);
  return true;
}

bool SharedPlistFile::write(const Value& content) {
  const ValueDictionary* dictionary = content.asDictionary();
  if (!dictionary) {
    std::optional<std::string> bytes = binaryPlistData(content);
    return bytes && writeFileAtomically(file_, *bytes, 0600);
  }
  std::optional<std::vector<std::string_view>> pieces = dictionaryWriter_.write(*dictionary);
  if (!pieces) return false;
  std::unique_ptr<AtomicFile> file = AtomicFile::create(file_, 0600);
  if (!file) return false;
  for (std::string_view piece : *pieces)
    if (!file->write(piece)) return false;
  return file->commit();
}

}  // namespace vantrel
