#include "contentblock/rules_file_merge.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <simdjson.h>
#include <memory>
#include <optional>

#include "contentblock/atomic_file.h"
#include "contentblock/pretty_array_writer.h"

namespace vantrel {

namespace {

// The largest document the parser takes.
constexpr off_t kMaxSourceBytes = 0xFFFFFFFF;

// The bytes of a regular file, with the padding the parser reads past the end. Nothing when the
// file cannot be opened or read, or is not a regular file (a directory, a pipe).
std::optional<simdjson::padded_string> readSource(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat status;
  std::optional<simdjson::padded_string> text;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= kMaxSourceBytes) {
    const auto size = static_cast<std::size_t>(status.st_size);
    simdjson::padded_string buffer(size);
    std::size_t done = 0;
    while (buffer.data() && done < size) {
      ssize_t got = ::read(fd, buffer.data() + done, size - done);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    if (buffer.data() && done == size) text = std::move(buffer);
  }
  ::close(fd);
  return text;
}

}  // namespace

RulesMergeOutcome mergeRuleFiles(const std::vector<std::filesystem::path>& sources,
                                 const std::filesystem::path& destination) {
  simdjson::dom::parser parser;
  std::unique_ptr<AtomicFile> file;
  bool creationFailed = false;
  PrettyArrayWriter writer([&](std::string_view bytes) { return file->write(bytes); });

  for (const auto& source : sources) {
    std::optional<simdjson::padded_string> text = readSource(source);
    if (!text) continue;
    simdjson::dom::array array;
    if (parser.parse(text->data(), text->size(), false).get_array().get(array)) continue;
    if (array.begin() == array.end()) continue;
    // The temporary file appears only once there is something to write.
    if (!file) {
      file = AtomicFile::create(destination);
      if (!file) {
        creationFailed = true;
        break;
      }
    }
    if (!writer.appendElements(std::string_view(text->data(), text->size())))
      return RulesMergeOutcome::WriteFailed;
  }
  if (creationFailed) return RulesMergeOutcome::WriteFailed;
  if (!file) return RulesMergeOutcome::NothingToWrite;
  if (!writer.finish() || !file->commit()) return RulesMergeOutcome::WriteFailed;
  return RulesMergeOutcome::Written;
}

}  // namespace vantrel
