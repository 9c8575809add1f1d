#include "contentblock/rule_source_cache.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/atomic_file.h"

namespace vantrel {

namespace {

// An entry: the magic, then little fields of 8 bytes each, then the source's absolute path, then
// the checksum of everything before it. The magic names the layout; another one is not ours.
constexpr std::string_view kMagic = "VRSRC01\n";
constexpr std::string_view kEntrySuffix = ".source";
constexpr std::size_t kFields = 9;  // path length, the version's 7 fields, the moment looked at
constexpr std::size_t kMaxPathBytes = 4096;
constexpr std::size_t kChecksumOffsetFromEnd = 8;

// FNV-1a, 64 bits: small inputs only (names and entries of a few hundred bytes).
std::uint64_t fnv1a(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3u;
  }
  return hash;
}

void putField(std::string& out, std::uint64_t value) {
  char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  out.append(bytes, 8);
}

std::uint64_t fieldAt(std::string_view in, std::size_t offset) {
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i)
    value |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[offset + i])) << (8 * i);
  return value;
}

// The source's name in the cache: its absolute path, so that the same file named from two
// working directories is one entry.
std::string sourceKey(const std::filesystem::path& source) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(source, error);
  return (error ? source : absolute.lexically_normal()).string();
}

std::string encodeEntry(const std::string& key, const FileVersion& version,
                        std::chrono::nanoseconds lookedAt) {
  std::string entry(kMagic);
  putField(entry, key.size());
  putField(entry, version.device);
  putField(entry, version.inode);
  putField(entry, version.size);
  putField(entry, static_cast<std::uint64_t>(version.modifiedSeconds));
  putField(entry, static_cast<std::uint64_t>(version.modifiedNanoseconds));
  putField(entry, static_cast<std::uint64_t>(version.changedSeconds));
  putField(entry, static_cast<std::uint64_t>(version.changedNanoseconds));
  putField(entry, static_cast<std::uint64_t>(lookedAt.count()));
  entry += key;
  putField(entry, fnv1a(entry));
  return entry;
}

struct Entry {
  FileVersion version;
  std::chrono::nanoseconds lookedAt{0};
};

// The entry in `bytes` when it is whole, ours and about `key`.
std::optional<Entry> decodeEntry(std::string_view bytes, const std::string& key) {
  const std::size_t fixed = kMagic.size() + 8 * kFields;
  if (bytes.size() < fixed + kChecksumOffsetFromEnd || !bytes.starts_with(kMagic))
    return std::nullopt;
  const std::uint64_t pathLength = fieldAt(bytes, kMagic.size());
  if (pathLength != key.size() || bytes.size() != fixed + pathLength + kChecksumOffsetFromEnd)
    return std::nullopt;
  const std::size_t checked = bytes.size() - kChecksumOffsetFromEnd;
  if (fieldAt(bytes, checked) != fnv1a(bytes.substr(0, checked))) return std::nullopt;
  if (bytes.substr(fixed, pathLength) != key) return std::nullopt;
  auto field = [&](std::size_t index) { return fieldAt(bytes, kMagic.size() + 8 * index); };
  Entry entry;
  entry.version.device = field(1);
  entry.version.inode = field(2);
  entry.version.size = field(3);
  entry.version.modifiedSeconds = static_cast<std::int64_t>(field(4));
  entry.version.modifiedNanoseconds = static_cast<std::int64_t>(field(5));
  entry.version.changedSeconds = static_cast<std::int64_t>(field(6));
  entry.version.changedNanoseconds = static_cast<std::int64_t>(field(7));
  entry.lookedAt = std::chrono::nanoseconds(static_cast<std::int64_t>(field(8)));
  return entry;
}

std::chrono::nanoseconds timeOf(std::int64_t seconds, std::int64_t nanoseconds) {
  return std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds);
}

}  // namespace

RuleSourceCache::RuleSourceCache(std::filesystem::path directory, WallClock now)
    : directory_(std::move(directory)), now_(std::move(now)) {}

std::chrono::nanoseconds RuleSourceCache::systemRealTime() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return timeOf(now.tv_sec, now.tv_nsec);
}

std::filesystem::path RuleSourceCache::entryPath(const std::string& sourceKey) const {
  char name[17];
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(fnv1a(sourceKey)));
  return directory_ / (std::string(name) + std::string(kEntrySuffix));
}

bool RuleSourceCache::vouchesFor(const std::filesystem::path& source,
                                 const FileVersion& version) const {
  const std::string key = sourceKey(source);
  if (key.size() > kMaxPathBytes) return false;
  std::string bytes;
  if (readWholeFile(entryPath(key), bytes) != FileRead::Read) return false;
  const std::optional<Entry> entry = decodeEntry(bytes, key);
  if (!entry || !(entry->version == version)) return false;
  // A write after the entry was made stamps times no older than the clock then, less the
  // coarseness of the file system's stamps; only times older than that tell such a write apart.
  const std::chrono::nanoseconds newest =
      std::max(timeOf(version.modifiedSeconds, version.modifiedNanoseconds),
               timeOf(version.changedSeconds, version.changedNanoseconds));
  if (newest + kRacySlack >= entry->lookedAt) return false;
  ++vouched_;
  return true;
}

void RuleSourceCache::remember(const std::filesystem::path& source, const FileVersion& version,
                               std::chrono::nanoseconds lookedAt) {
  const std::string key = sourceKey(source);
  if (key.size() > kMaxPathBytes) return;
  std::error_code error;
  std::filesystem::create_directories(directory_, error);
  if (error) return;
  const std::filesystem::path path = entryPath(key);
  const bool replacing = ::access(path.c_str(), F_OK) == 0;
  std::unique_ptr<AtomicFile> file = AtomicFile::create(path);
  if (!file || !file->write(encodeEntry(key, version, lookedAt)) ||
      !file->commit(AtomicFile::Durability::Unflushed))
    return;
  if (!replacing) removeOldestEntries();
}

void RuleSourceCache::removeOldestEntries() const {
  DIR* listing = ::opendir(directory_.c_str());
  if (!listing) return;
  std::vector<std::pair<std::chrono::nanoseconds, std::string>> entries;
  while (const dirent* item = ::readdir(listing)) {
    const std::string_view name = item->d_name;
    if (!name.ends_with(kEntrySuffix) || name.starts_with(".")) continue;
    struct stat status {};
    const std::filesystem::path path = directory_ / std::string(name);
    if (::stat(path.c_str(), &status) != 0) continue;
    entries.emplace_back(timeOf(status.st_mtim.tv_sec, status.st_mtim.tv_nsec), path.string());
  }
  ::closedir(listing);
  if (entries.size() <= kMaxEntries) return;
  std::sort(entries.begin(), entries.end());
  for (std::size_t i = 0; i + kMaxEntries < entries.size(); ++i)
    ::unlink(entries[i].second.c_str());
}

}  // namespace vantrel
