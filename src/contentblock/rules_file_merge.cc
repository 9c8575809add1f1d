#include "contentblock/rules_file_merge.h"

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "contentblock/pretty_array_writer.h"
#include "contentblock/rules_file_output.h"
#include "contentblock/source_lanes.h"
#include "contentblock/source_piece_maker.h"
#include "platform/read_file.h"

namespace vantrel {

namespace {

static_assert(RulesFileOutput::kBlockSize == RuleSourceCache::kBlockSize,
              "the cache checks the blocks the output hashed");

// What is known of a source before it is read.
struct SourcePlan {
  std::optional<FileVersion> version;
  std::optional<RuleSourceCache::Piece> piece;  // the cache's copy of its elements
  std::size_t read = 0;                         // its place among the sources read
  std::chrono::nanoseconds lookedAt{0};         // taken before it is read
};

constexpr std::size_t kSeparatorBufferBytes = 64 << 10;

enum class Attempt { Written, NothingToWrite, WriteFailed, PieceDamaged };

Attempt mergeOnce(const std::vector<std::filesystem::path>& sources,
                  const std::filesystem::path& destination, std::vector<SkippedRuleFile>* skipped,
                  RuleSourceCache* cache, bool usePieces) {
  auto skip = [skipped](const std::filesystem::path& source, std::string reason) {
    if (skipped) skipped->push_back({source, std::move(reason)});
  };

  // Looks at every source first: those the cache holds are copied from it, the others are read
  // ahead on lanes of their own, each sized once for its largest source.
  std::vector<SourcePlan> plans(sources.size());
  std::vector<SourceLanes::Source> toRead;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    SourcePlan& plan = plans[i];
    plan.version = fileVersion(sources[i]);
    if (cache && usePieces && plan.version &&
        plan.version->size <= SourcePieceMaker::kMaxSourceBytes)
      plan.piece = cache->pieceFor(sources[i], *plan.version);
    if (plan.piece) continue;
    plan.read = toRead.size();
    if (cache) plan.lookedAt = cache->now();
    const bool sized = plan.version && plan.version->size <= SourcePieceMaker::kMaxSourceBytes;
    toRead.push_back({sources[i], sized ? static_cast<std::size_t>(plan.version->size) : 0});
  }
  // The output's buffers are made before the lanes start (see SourceLanes). The pieces come in
  // chunks larger than a quarter of the writer's buffer, which go to the output without a copy:
  // the buffer only gathers the separators.
  RulesFileOutput output(destination);
  PrettyArrayWriter writer([&output](std::string_view bytes) { return output.write(bytes); },
                           kSeparatorBufferBytes);
  SourceLanes lanes(std::move(toRead));

  bool anything = false;
  std::vector<std::pair<std::filesystem::path, RuleSourceCache::Piece>> pieces;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const std::filesystem::path& source = sources[i];
    const SourcePlan& plan = plans[i];
    PrettyArrayWriter::Span span;
    if (const std::optional<RuleSourceCache::Piece>& piece = plan.piece) {
      const bool copied = writer.appendPiece(
          [&](const PrettyArrayWriter::Sink& put) { return cache->readPiece(*piece, put); }, &span);
      if (!copied) return writer.failed() ? Attempt::WriteFailed : Attempt::PieceDamaged;
      anything = true;
      pieces.push_back({source, {piece->version, piece->lookedAt, span.offset, span.length}});
      continue;
    }
    const SourceLanes::Loaded loaded = lanes.wait(plan.read);
    if (loaded.skipped) {
      skip(source, *loaded.skipped);
      continue;
    }
    anything = true;
    const bool appended = writer.appendPiece(
        [&](const PrettyArrayWriter::Sink& put) { return lanes.transfer(plan.read, put); }, &span);
    if (!appended) return Attempt::WriteFailed;
    if (loaded.version)
      pieces.push_back({source, {*loaded.version, plan.lookedAt, span.offset, span.length}});
  }
  if (!anything) return Attempt::NothingToWrite;
  if (!writer.finish()) return Attempt::WriteFailed;
  if (output.commit() == RulesFileOutput::Committed::Failed) return Attempt::WriteFailed;
  if (cache) cache->remember(destination, pieces, output.blockHashes(), output.size());
  return Attempt::Written;
}

}  // namespace

RulesMergeOutcome mergeRuleFiles(const std::vector<std::filesystem::path>& sources,
                                 const std::filesystem::path& destination,
                                 std::vector<SkippedRuleFile>* skipped, RuleSourceCache* cache) {
  const std::size_t skippedBefore = skipped ? skipped->size() : 0;
  Attempt attempt = mergeOnce(sources, destination, skipped, cache, true);
  if (attempt == Attempt::PieceDamaged) {
    // Nothing of this attempt is in place: start again from the sources themselves.
    if (skipped) skipped->resize(skippedBefore);
    attempt = mergeOnce(sources, destination, skipped, cache, false);
  }
  switch (attempt) {
    case Attempt::Written:
      return RulesMergeOutcome::Written;
    case Attempt::NothingToWrite:
      return RulesMergeOutcome::NothingToWrite;
    case Attempt::WriteFailed:
    case Attempt::PieceDamaged:
      break;
  }
  return RulesMergeOutcome::WriteFailed;
}

}  // namespace vantrel
