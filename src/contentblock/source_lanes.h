#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "contentblock/huge_page_buffer.h"
#include "contentblock/pretty_array_writer.h"
#include "platform/read_file.h"

namespace vantrel {

class SourcePieceMaker;

// Makes the pieces of a merge's sources (see SourcePieceMaker) on a few threads of its own, ahead
// of the one thread that takes them in order, so that reading, validating and re-indenting the
// next sources overlaps with writing out the one before. Each of n lanes (a thread with its
// maker) takes every n-th source, in order; the bytes of a piece wait for the taker in a few chunks
// of the lane's own, so a lane that is ahead holds at most those besides its source. For small
// sources (see Plan), and when no thread can be started, the taker makes each piece itself as it
// asks for it.
//
// Every lane's memory is set aside by the constructing thread before any lane starts, and given
// back after they have all ended: a thread that maps or unmaps memory holds up the faults of every
// other thread of the process, and the lanes' own then only take pages where they write.
//
// wait() and transfer() are for one thread, in the order of the sources; the destructor stops the
// lanes (a piece not taken is dropped) and waits for them.
class SourceLanes {
 public:
  struct Source {
    std::filesystem::path path;
    std::size_t size = 0;  // as last seen, to size the lane's buffers once
  };
  // How many lanes, and how many chunks each may fill ahead of the taker: as many as keep the
  // merge's peak memory within twice its largest source plus 50 MB (of which the program and the
  // output's buffers take a few), a lane holding a source with the parser's index of it (and the
  // parser's document for a source that needs one), about four times the source's size. At least
  // two lanes, and no more than four, beyond which the taker's writing is the longer part; at least
  // a few chunks, and no more than a whole piece of the largest source (about twice its size) nor
  // kMaxChunksPerLane: the taker takes a chunk soon after it is made, and each one more is memory
  // new to the process, whose pages cost more than the lane's work with them. When the budget also
  // holds a lane's source buffer rounded up to whole huge pages, it is (see HugePageBuffer), and
  // the chunks share what remains; not for sources of less than half a huge page, which would not
  // fill one. The chunks take small pages. No lanes (the taker makes the pieces itself) for sources
  // of less than kLanesFromBytes in all, which take less time to read than threads of their own
  // take to start.
  struct Plan {
    std::size_t lanes = 0, chunksPerLane = 0;
    bool wholeHugePages = false;
  };
  static Plan planFor(const std::vector<Source>& sources);

  explicit SourceLanes(std::vector<Source> sources);
  ~SourceLanes();
  SourceLanes(const SourceLanes&) = delete;
  SourceLanes& operator=(const SourceLanes&) = delete;

  struct Loaded {
    std::optional<std::string> skipped;  // why the source is skipped; nothing: it has elements
    std::optional<FileVersion> version;  // the version read, when it held still
  };
  // Waits until source `index` is read and validated.
  Loaded wait(std::size_t index);
  // Hands the piece of source `index` (one wait() found with elements) to `sink`, in order, as its
  // lane makes it. False when the sink returned false.
  bool transfer(std::size_t index, const PrettyArrayWriter::Sink& sink);

 private:
  static constexpr std::size_t kMinLanes = 2, kMaxLanes = 4;
  static constexpr std::size_t kLanesFromBytes = 512 << 10;
  static constexpr std::size_t kLaneBytesPerSourceByte = 4, kPieceBytesPerSourceByte = 2;
  // The most that rounding a lane's source buffer up to whole huge pages adds.
  static constexpr std::size_t kLaneRoundingBytes = HugePageBuffer::kHugePage;
  static constexpr std::size_t kMemoryBudgetBeyondTwoSources = std::size_t{43} << 20;
  static constexpr std::size_t kChunkBytes = 256 << 10;
  static constexpr std::size_t kMinChunksPerLane = 3, kMaxChunksPerLane = 4;

  struct Chunk {
    char* bytes = nullptr;  // in its lane's arena
    std::size_t size = 0;
    std::size_t lane = 0;
  };
  struct Job {
    std::optional<Loaded> loaded;
    std::deque<Chunk*> ready;  // made and not yet taken
    bool ended = false;        // the whole piece is in `ready`, or its making failed
    bool failed = false;
  };
  struct Lane {
    std::unique_ptr<SourcePieceMaker> maker;
    std::vector<Chunk> chunks;  // chunkLimit of them, in use as far as madeChunks
    std::size_t chunkLimit = 0, madeChunks = 0;
    std::unique_ptr<char[]> arena;  // the bytes of every chunk
    std::vector<Chunk*> free;
    std::exception_ptr error;  // what stopped the lane at source failedAt
    std::size_t failedAt = 0;
  };

  void prepareLane(std::size_t lane);
  void run(std::size_t lane);
  bool put(std::size_t lane, std::size_t index, std::string_view bytes);
  void stop();
  bool failedBefore(std::size_t index) const;

  std::vector<Source> sources_;
  std::vector<Lane> lanes_;
  HugePageBuffer::Ending ending_ = HugePageBuffer::Ending::SmallPages;  // of the lanes' buffers
  bool inline_ = false;  // no lanes (small sources, or no thread could start): the taker makes them
  std::unique_ptr<SourcePieceMaker> inlineMaker_;

  std::mutex mutex_;
  // Each thread waits on a condition of its own, so that a chunk made or taken wakes only the one
  // that waits for it: a lane for a free chunk of its own, the taker for source awaited_.
  std::vector<std::condition_variable> laneChanged_;  // by lane
  std::condition_variable takerChanged_;
  std::size_t awaited_ = 0;
  std::vector<Job> jobs_;  // by source
  bool started_ = false;   // every lane's thread is there
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace vantrel
