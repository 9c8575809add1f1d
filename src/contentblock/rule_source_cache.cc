#include "contentblock/rule_source_cache.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "contentblock/content_hash.h"
#include "platform/atomic_file.h"
#include "platform/read_file.h"

namespace vantrel {

namespace {

// The index: the magic, the store (its name, device, inode, size, then the block count and the
// hash of each block), the pieces (each the source's absolute path, its version's 7 fields, the
// moment looked at, the piece's offset and length), then the checksum of everything before it.
// Numbers are fields of 8 bytes, little-endian; a text is its length followed by its bytes. The
// magic names the layout; another one is not ours.
constexpr std::string_view kMagic = "VRPIECE1";
constexpr std::string_view kStorePrefix = "merged-";
constexpr std::string_view kStoreSuffix = ".json";
constexpr std::size_t kMaxTextBytes = 4096;
constexpr std::uint64_t kMaxCount = std::uint64_t{1} << 24;

// FNV-1a, 64 bits: for the index itself, a few kilobytes.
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

void putText(std::string& out, std::string_view text) {
  putField(out, text.size());
  out += text;
}

// Reads fields and texts in order; once anything is out of bounds, every later read fails too.
class FieldReader {
 public:
  explicit FieldReader(std::string_view bytes) : bytes_(bytes) {}
  bool field(std::uint64_t& value) {
    if (!ok_ || bytes_.size() - at_ < 8) return ok_ = false;
    value = 0;
    for (int i = 0; i < 8; ++i)
      value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes_[at_ + i])) << (8 * i);
    at_ += 8;
    return true;
  }
  bool signedField(std::int64_t& value) {
    std::uint64_t raw = 0;
    if (!field(raw)) return false;
    value = static_cast<std::int64_t>(raw);
    return true;
  }
  bool text(std::string& value) {
    std::uint64_t size = 0;
    if (!field(size) || size > kMaxTextBytes || bytes_.size() - at_ < size) return ok_ = false;
    value.assign(bytes_.substr(at_, size));
    at_ += size;
    return true;
  }
  bool atEnd() const { return ok_ && at_ == bytes_.size(); }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

// The source's name in the cache: its absolute path, so that the same file named from two
// working directories is one entry.
std::string sourceKey(const std::filesystem::path& source) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(source, error);
  return (error ? source : absolute.lexically_normal()).string();
}

std::chrono::nanoseconds timeOf(std::int64_t seconds, std::int64_t nanoseconds) {
  return std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds);
}

std::uint64_t blockCountFor(std::uint64_t size) {
  return size == 0 ? 1 : (size + RuleSourceCache::kBlockSize - 1) / RuleSourceCache::kBlockSize;
}

// The process id in a store's name; 0 when it is not a store's name.
pid_t writerOfStore(std::string_view name) {
  if (!name.starts_with(kStorePrefix)) return 0;
  name.remove_prefix(kStorePrefix.size());
  pid_t pid = 0;
  auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  return error == std::errc() && end < name.data() + name.size() && *end == '-' ? pid : 0;
}

}  // namespace

struct RuleSourceCache::Store {
  std::string name;
  std::uint64_t device = 0, inode = 0, size = 0;
  std::vector<std::uint64_t> blockHashes;
  int fd = -1;
  // The last block read and found sound, kept for the next piece, which may begin in it.
  std::unique_ptr<char[]> block;
  std::uint64_t blockIndex = ~std::uint64_t{0};

  ~Store() {
    if (fd >= 0) ::close(fd);
  }
};

namespace {

struct IndexEntry {
  std::string key;
  RuleSourceCache::Piece piece;
};

std::string encodeIndex(const std::string& storeName, std::uint64_t device, std::uint64_t inode,
                        std::uint64_t size, const std::vector<std::uint64_t>& blockHashes,
                        const std::vector<IndexEntry>& entries) {
  std::string out(kMagic);
  putText(out, storeName);
  putField(out, device);
  putField(out, inode);
  putField(out, size);
  putField(out, blockHashes.size());
  for (std::uint64_t hash : blockHashes) putField(out, hash);
  putField(out, entries.size());
  for (const IndexEntry& entry : entries) {
    const FileVersion& v = entry.piece.version;
    putText(out, entry.key);
    for (std::uint64_t field : {v.device, v.inode, v.size}) putField(out, field);
    for (std::int64_t field :
         {v.modifiedSeconds, v.modifiedNanoseconds, v.changedSeconds, v.changedNanoseconds,
          static_cast<std::int64_t>(entry.piece.lookedAt.count())})
      putField(out, static_cast<std::uint64_t>(field));
    putField(out, entry.piece.offset);
    putField(out, entry.piece.length);
  }
  putField(out, fnv1a(out));
  return out;
}

}  // namespace

bool RuleSourceCache::decodeIndex(std::string_view bytes, Store& store,
                                  std::vector<std::pair<std::string, Piece>>& entries) {
  if (bytes.size() < kMagic.size() + 8 || !bytes.starts_with(kMagic)) return false;
  const std::size_t checked = bytes.size() - 8;
  FieldReader checksum(bytes.substr(checked));
  std::uint64_t expected = 0;
  if (!checksum.field(expected) || expected != fnv1a(bytes.substr(0, checked))) return false;
  FieldReader in(bytes.substr(kMagic.size(), checked - kMagic.size()));
  std::uint64_t blocks = 0, count = 0;
  if (!in.text(store.name) || !in.field(store.device) || !in.field(store.inode) ||
      !in.field(store.size) || !in.field(blocks) || blocks != blockCountFor(store.size))
    return false;
  store.blockHashes.resize(blocks);
  for (std::uint64_t& hash : store.blockHashes)
    if (!in.field(hash)) return false;
  if (!in.field(count) || count > kMaxCount) return false;
  for (std::uint64_t i = 0; i < count; ++i) {
    std::string key;
    Piece piece;
    FileVersion& v = piece.version;
    std::int64_t lookedAt = 0;
    if (!in.text(key) || !in.field(v.device) || !in.field(v.inode) || !in.field(v.size) ||
        !in.signedField(v.modifiedSeconds) || !in.signedField(v.modifiedNanoseconds) ||
        !in.signedField(v.changedSeconds) || !in.signedField(v.changedNanoseconds) ||
        !in.signedField(lookedAt) || !in.field(piece.offset) || !in.field(piece.length))
      return false;
    piece.lookedAt = std::chrono::nanoseconds(lookedAt);
    if (piece.offset > store.size || piece.length > store.size - piece.offset) return false;
    entries.emplace_back(std::move(key), piece);
  }
  return in.atEnd();
}

RuleSourceCache::RuleSourceCache(std::filesystem::path directory, WallClock now)
    : directory_(std::move(directory)), now_(std::move(now)) {}

RuleSourceCache::~RuleSourceCache() = default;

std::chrono::nanoseconds RuleSourceCache::systemRealTime() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return timeOf(now.tv_sec, now.tv_nsec);
}

void RuleSourceCache::load() {
  if (loaded_) return;
  loaded_ = true;
  if (readWholeFile(directory_ / kIndexName, indexBytes_) != FileRead::Read) return;
  auto store = std::make_unique<Store>();
  std::vector<std::pair<std::string, Piece>> entries;
  if (!decodeIndex(indexBytes_, *store, entries) || store->name.find('/') != std::string::npos)
    return;
  store->fd =
      ::open((directory_ / store->name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  struct stat status {};
  if (store->fd < 0 || ::fstat(store->fd, &status) != 0 || !S_ISREG(status.st_mode) ||
      static_cast<std::uint64_t>(status.st_dev) != store->device ||
      static_cast<std::uint64_t>(status.st_ino) != store->inode ||
      static_cast<std::uint64_t>(status.st_size) != store->size)
    return;
  for (auto& [key, piece] : entries) pieces_.emplace(std::move(key), piece);
  store_ = std::move(store);
}

std::optional<RuleSourceCache::Piece> RuleSourceCache::pieceFor(const std::filesystem::path& source,
                                                                const FileVersion& version) {
  load();
  const auto found = pieces_.find(sourceKey(source));
  if (found == pieces_.end() || !(found->second.version == version)) return std::nullopt;
  // A write after the source was read stamps times no older than the clock then, less the
  // coarseness of the file system's stamps; only times older than that tell such a write apart.
  const std::chrono::nanoseconds newest =
      std::max(timeOf(version.modifiedSeconds, version.modifiedNanoseconds),
               timeOf(version.changedSeconds, version.changedNanoseconds));
  if (newest + kRacySlack >= found->second.lookedAt) return std::nullopt;
  ++vouched_;
  return found->second;
}

bool RuleSourceCache::readPiece(const Piece& piece,
                                const std::function<bool(std::string_view)>& emit) {
  if (!store_) return false;
  Store& store = *store_;
  if (!store.block) store.block = std::make_unique_for_overwrite<char[]>(kBlockSize);
  for (std::uint64_t at = piece.offset, end = piece.offset + piece.length; at < end;) {
    const std::uint64_t index = at / kBlockSize;
    const std::uint64_t blockStart = index * kBlockSize;
    const auto blockSize =
        static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, store.size - blockStart));
    if (index != store.blockIndex) {
      store.blockIndex = ~std::uint64_t{0};
      ContentHash hash;
      if (!readAt(store.fd, store.block.get(), blockSize, blockStart)) return false;
      hash.update(std::string_view(store.block.get(), blockSize));
      if (hash.finish() != store.blockHashes[index]) return false;
      store.blockIndex = index;
    }
    const std::uint64_t taken = std::min(end, blockStart + blockSize) - at;
    if (!emit(std::string_view(store.block.get() + (at - blockStart),
                               static_cast<std::size_t>(taken))))
      return false;
    at += taken;
  }
  return true;
}

// Links the rules file into the directory under a name of its own; the name, or nothing.
std::optional<std::string> RuleSourceCache::linkStore(const std::filesystem::path& rulesFile) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, "%.*s%d-%016llx%.*s", static_cast<int>(kStorePrefix.size()),
                  kStorePrefix.data(), static_cast<int>(::getpid()),
                  static_cast<unsigned long long>(now_().count() + attempt),
                  static_cast<int>(kStoreSuffix.size()), kStoreSuffix.data());
    if (::link(rulesFile.c_str(), (directory_ / name).c_str()) == 0) return std::string(name);
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

void RuleSourceCache::remember(const std::filesystem::path& rulesFile,
                               const std::vector<std::pair<std::filesystem::path, Piece>>& pieces,
                               const std::vector<std::uint64_t>& blockHashes, std::uint64_t size) {
  load();
  // The next merge reads the index again, as it is then.
  struct Unload {
    RuleSourceCache& cache;
    ~Unload() {
      cache.loaded_ = false;
      cache.indexBytes_.clear();
      cache.store_.reset();
      cache.pieces_.clear();
    }
  } unload{*this};
  if (blockHashes.size() != blockCountFor(size)) return;
  std::error_code error;
  std::filesystem::create_directories(directory_, error);
  if (error) return;
  struct stat named {};
  if (::stat(rulesFile.c_str(), &named) != 0) return;
  // The store already is the rules file when the merge kept the file it had written before.
  std::string storeName;
  if (store_ && static_cast<std::uint64_t>(named.st_dev) == store_->device &&
      static_cast<std::uint64_t>(named.st_ino) == store_->inode && store_->size == size &&
      store_->blockHashes == blockHashes) {
    storeName = store_->name;
  } else {
    std::optional<std::string> linked = linkStore(rulesFile);
    if (!linked) return;
    storeName = *linked;
  }
  struct stat stored {};
  // Another merge may have put its file in place between the rename and the link: a store that
  // is not of the size written is not ours. (One of the same size is checked by its hashes.)
  if (::stat((directory_ / storeName).c_str(), &stored) != 0 ||
      static_cast<std::uint64_t>(stored.st_size) != size) {
    ::unlink((directory_ / storeName).c_str());
    return;
  }
  std::vector<IndexEntry> entries;
  for (const auto& [source, piece] : pieces) {
    std::string key = sourceKey(source);
    if (key.size() > kMaxTextBytes) continue;
    const bool known = std::any_of(entries.begin(), entries.end(),
                                   [&](const IndexEntry& e) { return e.key == key; });
    if (!known) entries.push_back({std::move(key), piece});
  }
  const std::string index =
      encodeIndex(storeName, static_cast<std::uint64_t>(stored.st_dev),
                  static_cast<std::uint64_t>(stored.st_ino), size, blockHashes, entries);
  if (index != indexBytes_) {
    std::unique_ptr<AtomicFile> file = AtomicFile::create(directory_ / kIndexName);
    if (!file || !file->write(index) || !file->commit(AtomicFile::Durability::Unflushed)) return;
  }
  removeOtherStores(storeName);
}

// Removes what the directory holds besides the index and the store `kept`: earlier stores (the
// rules files they were are replaced by now) and whatever an earlier layout left. A store that a
// live merge of another process has just linked is left to it; temporary files are left to
// AtomicFile, which sweeps those of writers that are gone.
void RuleSourceCache::removeOtherStores(const std::string& kept) const {
  DIR* listing = ::opendir(directory_.c_str());
  if (!listing) return;
  std::vector<std::string> removed;
  while (const dirent* item = ::readdir(listing)) {
    const std::string_view name = item->d_name;
    if (name.starts_with(".") || name == kIndexName || name == kept) continue;
    const pid_t writer = writerOfStore(name);
    if (writer > 0 && writer != ::getpid() && (::kill(writer, 0) == 0 || errno == EPERM)) continue;
    removed.emplace_back(name);
  }
  ::closedir(listing);
  for (const std::string& name : removed) ::unlink((directory_ / name).c_str());
}

}  // namespace vantrel
