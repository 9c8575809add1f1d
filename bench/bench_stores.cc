// The property-list store against the plain file operations on the same bytes: reading a store
// (opening it and taking a value) beside reading its file, and one small write (one key changed,
// then saved) beside replacing the file atomically with the same bytes, for stores of 1, 8 and
// 32 MB that hold content-blocker lists as the group store does. Each pair runs alternating in
// one loop, so that the ratio compares like with like.

#include <stdlib.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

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

BENCHMARK_MAIN();
