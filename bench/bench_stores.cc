// The property-list store against the plain file operations on the same bytes: reading a store
// (opening it and taking a value) beside reading its file, and one small write (one key changed,
// then saved, in a store just opened) beside replacing the file atomically with the same bytes,
// for stores of 1, 8 and 32 MB that hold content-blocker lists as the group store does. Each pair
// runs alternating in one loop, so that the ratio compares like with like; the summary rows take
// the median of several rounds.

#include <stdlib.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench_table.h"
#include "bench_work_folder.h"
#include "platform/atomic_file.h"
#include "platform/host/plist_file_store.h"
#include "platform/json.h"
#include "platform/read_file.h"
#include "rule_list_generator.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr double kMB = 1024.0 * 1024.0;

// A group store of about `megabytes` MB: the seven category lists, as the server sends them.
fs::path storeOf(int megabytes) {
  const fs::path file =
      vantrel::bench::workFolder() / ("group-" + std::to_string(megabytes) + ".plist");
  if (fs::exists(file)) return file;
  vantrel::bench::RuleListGenerator generator(megabytes);
  vantrel::Dictionary lists;
  const char* keys[] = {"ads", "privacys", "images", "fonts", "popUps", "cookies", "sexWebs"};
  // About 125 bytes of property list per generated rule.
  const std::size_t rulesPerList = megabytes * kMB / 125 / 7;
  for (const char* key : keys) lists.emplace(key, *vantrel::readJson(generator.list(rulesPerList)));
  vantrel::PlistFileStore store(file);
  store.setObject(vantrel::Value(std::move(lists)), "ContentBlockerList");
  store.setObject(vantrel::Value(0), "Counter");
  if (!store.synchronize()) std::abort();
  return file;
}

double seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

double secondsOf(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return seconds(start, Clock::now());
}

// Times both, alternating by round which goes first, so that neither always finds the caches
// warm.
void timePair(int round, const std::function<void()>& one, std::vector<double>& oneTimes,
              const std::function<void()>& other, std::vector<double>& otherTimes) {
  if (round % 2) {
    otherTimes.push_back(secondsOf(other));
    oneTimes.push_back(secondsOf(one));
  } else {
    oneTimes.push_back(secondsOf(one));
    otherTimes.push_back(secondsOf(other));
  }
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string milliseconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, seconds < 0.01 ? "%.2f ms" : "%.0f ms", seconds * 1e3);
  return text;
}

std::string loadAverage() {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) < 1) return "?";
  char text[48];
  std::snprintf(text, sizeof text, "%.1f %.1f %.1f", load[0], load[1], load[2]);
  return text;
}

// The same values built afresh from values: what building a store's values costs without any
// file format, the part of a read that no reader avoids.
vantrel::Value deepCopy(const vantrel::Value& value) {
  if (const vantrel::ValueArray* array = value.asArray()) {
    vantrel::Array copy;
    copy.reserve(array->size());
    for (const vantrel::Value& element : *array) copy.push_back(deepCopy(element));
    return vantrel::Value(std::move(copy));
  }
  if (const vantrel::ValueDictionary* dictionary = value.asDictionary()) {
    vantrel::Dictionary copy;
    for (const auto& [key, element] : *dictionary)
      copy.emplace_hint(copy.end(), key, deepCopy(element));
    return vantrel::Value(std::move(copy));
  }
  if (const vantrel::Data* data = value.asData()) return vantrel::Value(vantrel::Data(*data));
  return value;
}

// The summary rows of one size: reading, and one small write to a store just opened, each beside
// its floor, alternating which goes first.
void storeRows(int megabytes, int rounds) {
  const fs::path file = storeOf(megabytes);
  const fs::path copy = vantrel::bench::workFolder() / "copy.plist";
  std::string bytes;
  vantrel::readWholeFile(file, bytes);
  std::vector<double> reads, plainReads, builds, writes, atomicWrites, furtherWrites;
  int counter = 0;
  for (int round = 0; round < rounds; ++round) {
    const auto plainRead = [&] {
      std::string read;
      vantrel::readWholeFile(file, read);
      benchmark::DoNotOptimize(read.data());
    };
    vantrel::Value lists;
    std::optional<vantrel::PlistFileStore> store;
    const auto storeRead = [&] {
      store.emplace(file);
      lists = store->objectForKey("ContentBlockerList");
    };
    timePair(round, plainRead, plainReads, storeRead, reads);
    vantrel::Value built;
    builds.push_back(secondsOf([&] { built = deepCopy(lists); }));

    const auto atomicWrite = [&] {
      if (!vantrel::writeFileAtomically(copy, bytes, 0600)) std::abort();
    };
    const auto smallWrite = [&] {
      store->setObject(vantrel::Value(++counter), "Counter");
      if (!store->synchronize()) std::abort();
    };
    timePair(round, atomicWrite, atomicWrites, smallWrite, writes);
    furtherWrites.push_back(secondsOf(smallWrite));
  }
  const double read = median(reads), plainRead = median(plainReads), write = median(writes),
               atomicWrite = median(atomicWrites);
  std::printf(
      "store of %.1f MB: read %s (plain read %s, %.1fx; the same values built from values %s), "
      "one small write %s (atomic write %s, %.2fx; a further one %s), %d rounds, load %s\n",
      bytes.size() / kMB, milliseconds(read).c_str(), milliseconds(plainRead).c_str(),
      read / plainRead, milliseconds(median(builds)).c_str(), milliseconds(write).c_str(),
      milliseconds(atomicWrite).c_str(), write / atomicWrite,
      milliseconds(median(furtherWrites)).c_str(), rounds, loadAverage().c_str());
  const std::string size = std::to_string(megabytes) + " MB";
  vantrel::bench::appendTableRow("store read, " + size, milliseconds(read), milliseconds(plainRead),
                                 vantrel::bench::formatRatio(read / plainRead),
                                 "about the floor (reading the file)");
  vantrel::bench::appendTableRow("store small write, " + size, milliseconds(write),
                                 milliseconds(atomicWrite),
                                 vantrel::bench::formatRatio(write / atomicWrite),
                                 "about the floor (writing the file atomically)");
}

void report(benchmark::State& state, const char* what, double storeSeconds, double plainSeconds,
            std::uintmax_t bytes) {
  const double n = static_cast<double>(state.iterations());
  state.counters["store_ms"] = storeSeconds / n * 1e3;
  state.counters["file_ms"] = plainSeconds / n * 1e3;
  state.counters[std::string(what) + "_over_file"] = storeSeconds / plainSeconds;
  state.counters["MB"] = bytes / kMB;
}

void readOverFileRead(benchmark::State& state) {
  const fs::path file = storeOf(static_cast<int>(state.range(0)));
  double storeSeconds = 0, plainSeconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    std::string bytes;
    vantrel::readWholeFile(file, bytes);
    benchmark::DoNotOptimize(bytes.data());
    const auto middle = Clock::now();
    vantrel::PlistFileStore store(file);
    benchmark::DoNotOptimize(store.objectForKey("ContentBlockerList"));
    const auto end = Clock::now();
    plainSeconds += seconds(start, middle);
    storeSeconds += seconds(middle, end);
    state.SetIterationTime(seconds(middle, end));
  }
  report(state, "read", storeSeconds, plainSeconds, fs::file_size(file));
}

// Saves after saves to one store (the first one after opening is in storeRows).
void smallWriteOverAtomicWrite(benchmark::State& state) {
  const fs::path file = storeOf(static_cast<int>(state.range(0)));
  const fs::path copy = vantrel::bench::workFolder() / "copy.plist";
  std::string bytes;
  vantrel::readWholeFile(file, bytes);
  vantrel::PlistFileStore store(file);
  store.objectForKey("Counter");
  double storeSeconds = 0, plainSeconds = 0;
  int counter = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!vantrel::writeFileAtomically(copy, bytes, 0600)) state.SkipWithError("write failed");
    const auto middle = Clock::now();
    store.setObject(vantrel::Value(++counter), "Counter");
    if (!store.synchronize()) state.SkipWithError("save failed");
    const auto end = Clock::now();
    plainSeconds += seconds(start, middle);
    storeSeconds += seconds(middle, end);
    state.SetIterationTime(seconds(middle, end));
  }
  report(state, "write", storeSeconds, plainSeconds, bytes.size());
}

BENCHMARK(readOverFileRead)
    ->Arg(1)
    ->Arg(8)
    ->Arg(32)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(smallWriteOverAtomicWrite)
    ->Arg(1)
    ->Arg(8)
    ->Arg(32)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  storeRows(1, 21);
  storeRows(8, 9);
  storeRows(32, 5);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
