// The rules-file merge against a plain copy of the same bytes into one file, and the merge's peak
// memory, over generated lists of real size and over the real corpus (when present).
//
// Peak memory is the maximum resident set of a child process that runs one merge and nothing
// else (this program started again with --merge-child), next to that of an idle child (the
// program and its libraries).

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_work_folder.h"
#include "contentblock/rules_file_merge.h"
#include "platform/atomic_file.h"
#include "rule_list_generator.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using vantrel::RulesMergeOutcome;

constexpr std::size_t kLists = 7;
constexpr std::size_t kRulesPerList = 50000;
constexpr double kMB = 1024.0 * 1024.0;

struct Inputs {
  std::vector<fs::path> files;
  std::size_t totalBytes = 0;
  std::size_t largestBytes = 0;

  void add(const fs::path& file) {
    const std::size_t size = fs::file_size(file);
    files.push_back(file);
    totalBytes += size;
    largestBytes = std::max(largestBytes, size);
  }
};

const Inputs& generatedInputs() {
  static const Inputs inputs = [] {
    Inputs made;
    for (std::size_t i = 0; i < kLists; ++i) {
      const fs::path file = vantrel::bench::workFolder() / ("list" + std::to_string(i) + ".json");
      std::ofstream(file, std::ios::binary)
          << vantrel::bench::RuleListGenerator(i + 1).list(kRulesPerList);
      made.add(file);
    }
    return made;
  }();
  return inputs;
}

Inputs corpusInputs() {
  Inputs inputs;
  std::error_code error;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(VANTREL_CORPUS, error))
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const auto& file : files) inputs.add(file);
  return inputs;
}

fs::path destination() {
  fs::create_directories(vantrel::bench::workFolder() / "container");
  return vantrel::bench::workFolder() / "container" / "Blocker.json";
}

// The same bytes into one file with the merge's durability: temporary file, fsync, rename.
bool plainCopy(const Inputs& inputs, const fs::path& target) {
  auto file = vantrel::AtomicFile::create(target);
  if (!file) return false;
  std::vector<char> buffer(1 << 20);
  for (const auto& source : inputs.files) {
    int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ssize_t got;
    while ((got = ::read(fd, buffer.data(), buffer.size())) > 0)
      if (!file->write(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) break;
    ::close(fd);
  }
  return file->commit();
}

void setRate(benchmark::State& state, const Inputs& inputs) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * inputs.totalBytes));
  state.counters["input_MB"] = inputs.totalBytes / kMB;
  state.counters["files"] = static_cast<double>(inputs.files.size());
}

void merge(benchmark::State& state, const Inputs& inputs) {
  for (auto _ : state)
    if (vantrel::mergeRuleFiles(inputs.files, destination()) != RulesMergeOutcome::Written)
      state.SkipWithError("merge failed");
  setRate(state, inputs);
  state.counters["output_MB"] = fs::file_size(destination()) / kMB;
}

void copy(benchmark::State& state, const Inputs& inputs) {
  for (auto _ : state)
    if (!plainCopy(inputs, destination())) state.SkipWithError("copy failed");
  setRate(state, inputs);
}

// Both in one loop, alternating, so that the ratio compares like with like.
void mergeOverCopy(benchmark::State& state, const Inputs& inputs) {
  using Clock = std::chrono::steady_clock;
  double mergeSeconds = 0, copySeconds = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    plainCopy(inputs, destination());
    auto middle = Clock::now();
    vantrel::mergeRuleFiles(inputs.files, destination());
    auto end = Clock::now();
    copySeconds += std::chrono::duration<double>(middle - start).count();
    mergeSeconds += std::chrono::duration<double>(end - middle).count();
    state.SetIterationTime(std::chrono::duration<double>(end - middle).count());
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["merge_ms"] = mergeSeconds / n * 1e3;
  state.counters["copy_ms"] = copySeconds / n * 1e3;
  state.counters["merge_over_copy"] = mergeSeconds / copySeconds;
  state.counters["merge_MBps"] = inputs.totalBytes / kMB / (mergeSeconds / n);
  state.counters["copy_MBps"] = inputs.totalBytes / kMB / (copySeconds / n);
}

// The peak resident set of this process's memory (bytes), as the kernel counts it since the
// process started its program: wait4's ru_maxrss would also count the memory of the parent that
// spawned it.
double ownPeakBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) * 1024.0;
  return -1;
}

// This program started again with `arguments`; it reports its peak on standard output.
double childPeakBytes(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "bench_merge");
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int output[2];
  if (pipe(output) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, output[0]);
  pid_t child;
  const bool spawned =
      posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  ::close(output[1]);
  std::string reported;
  char buffer[64];
  ssize_t got;
  while ((got = ::read(output[0], buffer, sizeof buffer)) > 0) reported.append(buffer, got);
  ::close(output[0]);
  if (!spawned) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return reported.empty() ? -1 : std::stod(reported);
}

void peakMemory(benchmark::State& state, const Inputs& inputs) {
  std::vector<std::string> arguments = {"--merge-child", destination().string()};
  for (const auto& file : inputs.files) arguments.push_back(file.string());
  double merging = 0, idle = 0;
  for (auto _ : state) {
    merging = childPeakBytes(arguments);
    idle = childPeakBytes({"--idle-child"});
  }
  if (merging < 0 || idle < 0) state.SkipWithError("child failed");
  state.counters["peak_rss_MB"] = merging / kMB;
  state.counters["idle_rss_MB"] = idle / kMB;
  state.counters["largest_input_MB"] = inputs.largestBytes / kMB;
  state.counters["limit_MB"] = (2.0 * inputs.largestBytes + 50 * kMB) / kMB;
}

void registerAll(const std::string& name, const Inputs& inputs) {
  benchmark::RegisterBenchmark(("merge/" + name).c_str(), merge, inputs)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("plain_copy/" + name).c_str(), copy, inputs)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("merge_over_copy/" + name).c_str(), mergeOverCopy, inputs)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("peak_memory/" + name).c_str(), peakMemory, inputs)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--merge-child") == 0) {
    std::vector<fs::path> sources(argv + 3, argv + argc);
    if (vantrel::mergeRuleFiles(sources, argv[2]) != RulesMergeOutcome::Written) return 1;
    std::printf("%.0f\n", ownPeakBytes());
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--idle-child") == 0) {
    std::printf("%.0f\n", ownPeakBytes());
    return 0;
  }

  registerAll("7x50000_generated", generatedInputs());
  const Inputs corpus = corpusInputs();
  if (corpus.files.empty())
    std::fprintf(stderr, "no corpus at %s: its runs are skipped\n", VANTREL_CORPUS);
  else
    registerAll("real_corpus", corpus);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
