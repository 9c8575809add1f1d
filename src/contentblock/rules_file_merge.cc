#include "contentblock/rules_file_merge.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <simdjson.h>
#include <cstring>
#include <memory>

#include "contentblock/pretty_array_writer.h"
#include "platform/atomic_file.h"
#include "platform/json.h"

namespace vantrel {

namespace {

// The largest document the parser takes.
constexpr off_t kMaxSourceBytes = 0xFFFFFFFF;

// The bytes of one source at a time, followed by the padding the parser reads past the end. The
// buffer is kept for the next source and grows to the largest.
class SourceBuffer {
 public:
  // Reads the file. False when it cannot be opened or read, or is not a regular file (a
  // directory, a pipe). Opened without waiting: a named pipe would wait for a writer.
  bool read(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    const bool ok = readOpen(fd);
    ::close(fd);
    return ok;
  }
  const char* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }

 private:
  bool readOpen(int fd) {
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > kMaxSourceBytes)
      return false;
    const auto size = static_cast<std::size_t>(status.st_size);
    if (!bytes_ || size > capacity_) {
      bytes_.reset();
      bytes_ = std::make_unique_for_overwrite<char[]>(size + simdjson::SIMDJSON_PADDING);
      capacity_ = size;
    }
    std::size_t done = 0;
    while (done < size) {
      ssize_t got = ::read(fd, bytes_.get() + done, size - done);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      done += static_cast<std::size_t>(got);
    }
    std::memset(bytes_.get() + size, 0, simdjson::SIMDJSON_PADDING);
    size_ = size;
    return true;
  }

  std::unique_ptr<char[]> bytes_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
};

}  // namespace

RulesMergeOutcome mergeRuleFiles(const std::vector<std::filesystem::path>& sources,
                                 const std::filesystem::path& destination) {
  simdjson::dom::parser parser;
  std::unique_ptr<AtomicFile> file;
  PrettyArrayWriter writer([&](std::string_view bytes) { return file->write(bytes); });

  SourceBuffer text;
  for (const auto& source : sources) {
    if (!text.read(source)) continue;
    simdjson::dom::array array;
    simdjson::error_code error =
        parser.parse(text.data(), text.size(), false).get_array().get(array);
    // Only checked with the widened text: the elements are copied as the source has them.
    std::optional<std::string> widened;
    if (error == simdjson::NUMBER_ERROR &&
        (widened = widenLongIntegers(std::string_view(text.data(), text.size()))))
      error = parser.parse(*widened).get_array().get(array);
    if (error || array.begin() == array.end()) continue;
    // The temporary file appears only once there is something to write.
    if (!file) {
      file = AtomicFile::create(destination);
      if (!file) return RulesMergeOutcome::WriteFailed;
    }
    if (!writer.appendElements(std::string_view(text.data(), text.size())))
      return RulesMergeOutcome::WriteFailed;
  }
  if (!file) return RulesMergeOutcome::NothingToWrite;
  if (!writer.finish() || !file->commit()) return RulesMergeOutcome::WriteFailed;
  return RulesMergeOutcome::Written;
}

}  // namespace vantrel
