#include "contentblock/rules_file_merge.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "contentblock/pretty_array_writer.h"
#include "platform/atomic_file.h"
#include "platform/json_text.h"

namespace vantrel {

namespace {

// The largest document the parser takes.
constexpr off_t kMaxSourceBytes = 0xFFFFFFFF;

// The bytes of one source at a time, followed by the padding the parser reads past the end. The
// buffer is kept for the next source and grows to the largest.
class SourceBuffer {
 public:
  // Reads the file. Why not, when it cannot be opened or read, or is not a regular file (a
  // directory, a pipe). Opened without waiting: a named pipe would wait for a writer.
  std::optional<std::string> read(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::string("cannot be opened: ") + std::strerror(errno);
    std::optional<std::string> failure = readOpen(fd);
    ::close(fd);
    return failure;
  }
  const char* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }

 private:
  std::optional<std::string> readOpen(int fd) {
    struct stat status;
    if (::fstat(fd, &status) != 0) return std::string("cannot be read: ") + std::strerror(errno);
    if (!S_ISREG(status.st_mode)) return std::string("not a regular file");
    if (status.st_size > kMaxSourceBytes) return std::string("larger than 4 GiB");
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
      if (got < 0) return std::string("cannot be read: ") + std::strerror(errno);
      if (got == 0) return std::string("shrank while it was read");
      done += static_cast<std::size_t>(got);
    }
    std::memset(bytes_.get() + size, 0, simdjson::SIMDJSON_PADDING);
    size_ = size;
    return std::nullopt;
  }

  std::unique_ptr<char[]> bytes_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
};

}  // namespace

RulesMergeOutcome mergeRuleFiles(const std::vector<std::filesystem::path>& sources,
                                 const std::filesystem::path& destination,
                                 std::vector<SkippedRuleFile>* skipped) {
  simdjson::dom::parser parser;
  std::unique_ptr<AtomicFile> file;
  PrettyArrayWriter writer([&](std::string_view bytes) { return file->write(bytes); });
  auto skip = [skipped](const std::filesystem::path& source, std::string reason) {
    if (skipped) skipped->push_back({source, std::move(reason)});
  };

  SourceBuffer text;
  std::string widened;
  for (const auto& source : sources) {
    if (std::optional<std::string> failure = text.read(source)) {
      skip(source, *failure);
      continue;
    }
    const std::string_view whole(text.data(), text.size());
    simdjson::dom::element root;
    if (simdjson::error_code error = parseJsonText(parser, whole, true, widened, root)) {
      skip(source, std::string("not JSON: ") + simdjson::error_message(error));
      continue;
    }
    simdjson::dom::array array;
    if (root.get_array().get(array)) {
      skip(source, "its top level is not an array");
      continue;
    }
    if (array.begin() == array.end()) {
      skip(source, "an empty array");
      continue;
    }
    // The temporary file appears only once there is something to write.
    if (!file) {
      file = AtomicFile::create(destination);
      if (!file) return RulesMergeOutcome::WriteFailed;
    }
    // The text itself, so that integers beyond 64 bits keep their digits.
    if (!writer.appendElements(withoutByteOrderMark(whole))) return RulesMergeOutcome::WriteFailed;
  }
  if (!file) return RulesMergeOutcome::NothingToWrite;
  if (!writer.finish() || !file->commit()) return RulesMergeOutcome::WriteFailed;
  return RulesMergeOutcome::Written;
}

}  // namespace vantrel
