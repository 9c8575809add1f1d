#include "contentblock/source_lanes.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

#include "contentblock/source_piece_maker.h"

namespace vantrel {

SourceLanes::Plan SourceLanes::planFor(const std::vector<Source>& sources) {
  std::size_t largest = 0, total = 0;
  for (const Source& source : sources) {
    largest = std::max(largest, source.size);
    total += source.size;
  }
  Plan plan;
  if (total < kLanesFromBytes) return plan;
  const std::size_t budget = 2 * largest + kMemoryBudgetBeyondTwoSources;
  const std::size_t held = kLaneBytesPerSourceByte * largest;
  plan.lanes = std::clamp<std::size_t>(budget / (held + kMinChunksPerLane * kChunkBytes), kMinLanes,
                                       kMaxLanes);
  const std::size_t rounded = held + kLaneRoundingBytes;
  plan.wholeHugePages = largest >= HugePageBuffer::kHugePage / 2 &&
                        plan.lanes * (rounded + kMinChunksPerLane * kChunkBytes) <= budget;
  const std::size_t laneBytes = plan.wholeHugePages ? rounded : held;
  const std::size_t spare = budget > plan.lanes * laneBytes ? budget - plan.lanes * laneBytes : 0;
  const std::size_t wholePiece = kPieceBytesPerSourceByte * largest / kChunkBytes + 1;
  plan.chunksPerLane =
      std::clamp<std::size_t>(spare / plan.lanes / kChunkBytes, kMinChunksPerLane,
                              std::clamp(wholePiece, kMinChunksPerLane, kMaxChunksPerLane));
  return plan;
}

SourceLanes::SourceLanes(std::vector<Source> sources)
    : sources_(std::move(sources)), jobs_(sources_.size()) {
  const Plan plan = planFor(sources_);
  ending_ = plan.wholeHugePages ? HugePageBuffer::Ending::WholeHugePage
                                : HugePageBuffer::Ending::SmallPages;
  const std::size_t count = std::min(plan.lanes, sources_.size());
  lanes_.resize(std::max<std::size_t>(count, 1));
  if (plan.lanes == 0) {
    inline_ = true;
    return;
  }
  for (Lane& lane : lanes_) lane.chunkLimit = plan.chunksPerLane;
  for (std::size_t k = 0; k < count; ++k) prepareLane(k);
  laneChanged_ = std::vector<std::condition_variable>(count);
  try {
    for (std::size_t k = 0; k < count; ++k) threads_.emplace_back([this, k] { run(k); });
    {
      std::lock_guard lock(mutex_);
      started_ = true;
    }
    for (std::condition_variable& changed : laneChanged_) changed.notify_one();
  } catch (const std::system_error&) {
    // Without threads the taker makes each piece as it asks for it, from the start.
    stop();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
    lanes_ = std::vector<Lane>(1);
    jobs_ = std::vector<Job>(sources_.size());
    stopping_ = false;
    inline_ = true;
  }
}

SourceLanes::~SourceLanes() {
  stop();
  for (std::thread& thread : threads_) thread.join();
}

void SourceLanes::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  for (std::condition_variable& changed : laneChanged_) changed.notify_one();
  takerChanged_.notify_one();
}

// The lane's maker, sized for its largest source, and its chunks in one arena of small pages,
// taken as the chunks are first written: with huge pages for the chunks as well as for the
// sources, about one merge in four ran far slower, when the system had few huge pages at hand.
void SourceLanes::prepareLane(std::size_t k) {
  Lane& lane = lanes_[k];
  std::size_t largest = 0;
  for (std::size_t i = k; i < sources_.size(); i += lanes_.size())
    largest = std::max(largest, sources_[i].size);
  lane.maker = std::make_unique<SourcePieceMaker>(largest, ending_, kChunkBytes);
  lane.arena = std::make_unique_for_overwrite<char[]>(lane.chunkLimit * kChunkBytes);
  lane.chunks.resize(lane.chunkLimit);
  for (std::size_t c = 0; c < lane.chunkLimit; ++c) {
    lane.chunks[c].bytes = lane.arena.get() + c * kChunkBytes;
    lane.chunks[c].lane = k;
  }
  lane.free.reserve(lane.chunkLimit);
}

void SourceLanes::run(std::size_t k) {
  Lane& lane = lanes_[k];
  std::size_t index = k;
  try {
    {
      std::unique_lock lock(mutex_);
      laneChanged_[k].wait(lock, [&] { return started_ || stopping_; });
    }
    SourcePieceMaker& maker = *lane.maker;
    for (; index < sources_.size(); index += lanes_.size()) {
      {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
      }
      Loaded loaded;
      loaded.skipped = maker.load(sources_[index].path, loaded.version);
      const bool hasElements = !loaded.skipped;
      bool awaited = false;
      {
        std::lock_guard lock(mutex_);
        jobs_[index].loaded = std::move(loaded);
        awaited = awaited_ == index;
      }
      if (awaited) takerChanged_.notify_one();
      if (!hasElements) continue;
      // Small enough for the sink to hold without an allocation of its own.
      const std::pair<std::size_t, std::size_t> place(k, index);
      const bool made = maker.writePiece(
          [this, &place](std::string_view bytes) { return put(place.first, place.second, bytes); });
      {
        std::lock_guard lock(mutex_);
        jobs_[index].ended = true;
        jobs_[index].failed = !made;
        awaited = awaited_ == index;
      }
      if (awaited) takerChanged_.notify_one();
    }
  } catch (...) {
    // Thrown again to the taker when it comes to this source (out of memory, as the merge on one
    // thread would throw it).
    {
      std::lock_guard lock(mutex_);
      lane.error = std::current_exception();
      lane.failedAt = index;
    }
    takerChanged_.notify_one();
  }
}

bool SourceLanes::put(std::size_t k, std::size_t index, std::string_view bytes) {
  Lane& lane = lanes_[k];
  while (!bytes.empty()) {
    Chunk* chunk = nullptr;
    {
      std::unique_lock lock(mutex_);
      laneChanged_[k].wait(lock, [&] {
        return stopping_ || !lane.free.empty() || lane.madeChunks < lane.chunkLimit;
      });
      if (stopping_) return false;
      if (!lane.free.empty()) {
        chunk = lane.free.back();
        lane.free.pop_back();
      }
    }
    // A chunk not used before, while the lane has one (only the lane counts them): its pages are
    // taken as it is first written.
    if (!chunk) chunk = &lane.chunks[lane.madeChunks++];
    chunk->size = std::min(bytes.size(), kChunkBytes);
    std::memcpy(chunk->bytes, bytes.data(), chunk->size);
    bytes.remove_prefix(chunk->size);
    bool awaited = false;
    {
      std::lock_guard lock(mutex_);
      jobs_[index].ready.push_back(chunk);
      awaited = awaited_ == index;
    }
    if (awaited) takerChanged_.notify_one();
  }
  return true;
}

// Whether the lane of source `index` failed before it came to the end of that source's piece.
bool SourceLanes::failedBefore(std::size_t index) const {
  const Lane& lane = lanes_[index % lanes_.size()];
  return lane.error && lane.failedAt <= index;
}

SourceLanes::Loaded SourceLanes::wait(std::size_t index) {
  if (inline_) {
    if (!inlineMaker_) {
      std::size_t largest = 0;
      for (const Source& source : sources_) largest = std::max(largest, source.size);
      inlineMaker_ = std::make_unique<SourcePieceMaker>(largest, ending_, kChunkBytes);
    }
    Loaded loaded;
    loaded.skipped = inlineMaker_->load(sources_[index].path, loaded.version);
    return loaded;
  }
  std::unique_lock lock(mutex_);
  awaited_ = index;
  takerChanged_.wait(lock, [&] { return jobs_[index].loaded || failedBefore(index); });
  if (!jobs_[index].loaded) std::rethrow_exception(lanes_[index % lanes_.size()].error);
  return *jobs_[index].loaded;
}

bool SourceLanes::transfer(std::size_t index, const PrettyArrayWriter::Sink& sink) {
  if (inline_) return inlineMaker_->writePiece(sink);
  Job& job = jobs_[index];
  for (;;) {
    Chunk* chunk = nullptr;
    {
      std::unique_lock lock(mutex_);
      awaited_ = index;
      takerChanged_.wait(lock,
                         [&] { return !job.ready.empty() || job.ended || failedBefore(index); });
      if (job.ready.empty()) {
        if (!job.ended) std::rethrow_exception(lanes_[index % lanes_.size()].error);
        return !job.failed;
      }
      chunk = job.ready.front();
      job.ready.pop_front();
    }
    const bool taken = sink(std::string_view(chunk->bytes, chunk->size));
    {
      std::lock_guard lock(mutex_);
      lanes_[chunk->lane].free.push_back(chunk);
    }
    laneChanged_[chunk->lane].notify_one();
    if (!taken) return false;
  }
}

}  // namespace vantrel
