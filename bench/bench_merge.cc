// The rules-file merge against a plain copy of the same bytes into one file, and the merge's peak
// memory, over generated lists of real size and over the real corpus (when present).
//
// The rows of the summary table time the real `vantrel merge` command (a process of its own,
// with its own data root) beside `cat` of the same sources into one file followed by `sync`,
// both ended by `sync` and started after one, alternating, several times; the medians are
// compared. Cold: the merge's cache is removed before each run; warm: the same sources again.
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
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench_table.h"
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

// Seven generated lists; `set` 1 makes seven others of the same kind.
Inputs generateLists(std::size_t set) {
  Inputs made;
  for (std::size_t i = 0; i < kLists; ++i) {
    const fs::path file = vantrel::bench::workFolder() /
                          ((set ? "other-list" : "list") + std::to_string(i) + ".json");
    std::ofstream(file, std::ios::binary)
        << vantrel::bench::RuleListGenerator(set * kLists + i + 1).list(kRulesPerList);
    made.add(file);
  }
  return made;
}

const Inputs& generatedInputs() {
  static const Inputs inputs = generateLists(0);
  return inputs;
}

const Inputs& otherGeneratedInputs() {
  static const Inputs inputs = generateLists(1);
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

// Each merge writes its file anew: the previous one is removed first, untimed (a merge over the
// file of the same bytes would keep it).
void merge(benchmark::State& state, const Inputs& inputs) {
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(destination());
    state.ResumeTiming();
    if (vantrel::mergeRuleFiles(inputs.files, destination()) != RulesMergeOutcome::Written)
      state.SkipWithError("merge failed");
  }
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

// Runs `arguments` (a program's path first) with standard output to `output` (or /dev/null) and
// `environment` added; false when it could not be run or failed.
bool runProgram(const std::vector<std::string>& arguments, const char* output = "/dev/null",
                const std::vector<std::string>& environment = {}) {
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> variables = environment;
  for (char** variable = environ; *variable; ++variable) variables.push_back(*variable);
  std::vector<char*> envp;
  for (auto& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output, O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t child;
  const bool spawned =
      posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  return spawned && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string milliseconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f ms", seconds * 1e3);
  return text;
}

double loadAverage() {
  double load = -1;
  if (FILE* file = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(file, "%lf", &load) != 1) load = -1;
    std::fclose(file);
  }
  return load;
}

enum class Cache { Cold, Warm };

// The command's table row: `vantrel merge` of `inputs` against `cat` + `sync` of them. With
// `alternate`, every other run merges (and copies) those instead, so that no run's output equals
// the rules file the run before left.
void commandAgainstFloor(benchmark::State& state, const Inputs& inputs, Cache cache,
                         const std::string& work, const std::string& aim, const Inputs* alternate) {
  const fs::path root = vantrel::bench::workFolder() / ("root-" + std::to_string(state.range(0)));
  const fs::path floorOutput = vantrel::bench::workFolder() / "floor-output.json";
  auto commandsFor = [](const Inputs& sources) {
    std::pair<std::vector<std::string>, std::vector<std::string>> commands = {
        {VANTREL_PROGRAM, "merge"}, {"cat"}};
    for (const auto& file : sources.files) {
      commands.first.push_back(file.string());
      commands.second.push_back(file.string());
    }
    return commands;
  };
  const auto [merge, cat] = commandsFor(inputs);
  const auto [otherMerge, otherCat] = commandsFor(alternate ? *alternate : inputs);
  const std::vector<std::string> environment = {"VANTREL_DATA_ROOT=" + root.string()};
  auto forgetSources = [&] {
    std::error_code ignored;
    for (const auto& group : fs::directory_iterator(root / "Containers", ignored))
      fs::remove_all(group.path() / "Library" / "Caches", ignored);
  };
  auto timed = [](const std::function<bool()>& run) {
    runProgram({"sync"});
    const auto start = std::chrono::steady_clock::now();
    const bool ok = run() && runProgram({"sync"});
    return ok ? std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
              : -1.0;
  };
  if (cache == Cache::Warm) {
    // The cache takes a file on its word only once its times are safely old (two seconds).
    fs::file_time_type newest = fs::file_time_type::min();
    for (const auto& file : inputs.files) newest = std::max(newest, fs::last_write_time(file));
    const auto age = fs::file_time_type::clock::now() - newest;
    if (age < std::chrono::seconds(3)) std::this_thread::sleep_for(std::chrono::seconds(3) - age);
  }
  // The first run of each also makes the data root, reads the sources into memory and leaves a
  // rules file that the later runs replace, as the floor's output is replaced.
  runProgram(merge, "/dev/null", environment);
  runProgram(cat, floorOutput.c_str());
  std::vector<double> merges, floors, ratios;
  for (auto _ : state) {
    if (cache == Cache::Cold) forgetSources();
    const bool mergeFirst = merges.size() % 2 == 0;
    const bool other = alternate && merges.size() % 2 == 0;
    double mergeSeconds = 0, floorSeconds = 0;
    auto runMerge = [&] {
      mergeSeconds =
          timed([&] { return runProgram(other ? otherMerge : merge, "/dev/null", environment); });
    };
    auto runFloor = [&] {
      floorSeconds = timed([&] { return runProgram(other ? otherCat : cat, floorOutput.c_str()); });
    };
    if (mergeFirst) {
      runMerge();
      runFloor();
    } else {
      runFloor();
      runMerge();
    }
    if (mergeSeconds < 0 || floorSeconds < 0) {
      state.SkipWithError("a command failed");
      return;
    }
    merges.push_back(mergeSeconds);
    floors.push_back(floorSeconds);
    ratios.push_back(mergeSeconds / floorSeconds);
    state.SetIterationTime(mergeSeconds);
  }
  const double now = median(merges), floor = median(floors), load = loadAverage();
  state.counters["merge_ms"] = now * 1e3;
  state.counters["floor_ms"] = floor * 1e3;
  state.counters["ratio"] = now / floor;
  state.counters["median_pair_ratio"] = median(ratios);
  state.counters["load"] = load;
  if (!work.empty())
    vantrel::bench::appendTableRow(work, milliseconds(now), milliseconds(floor),
                                   vantrel::bench::formatRatio(now / floor), aim);
}

void registerCommandRows(const Inputs& generated, const Inputs& otherGenerated,
                         const Inputs& corpus) {
  constexpr int kRuns = 9;
  const std::string floor = " (floor: cat + sync of the same bytes)";
  benchmark::RegisterBenchmark(
      "command_over_floor/7x50000_generated/cold", commandAgainstFloor, generated, Cache::Cold,
      "vantrel merge of seven 50,000-rule lists, cold, the same rules file in place",
      "\u2264 1.5\u00d7" + floor, nullptr)
      ->Arg(0)
      ->Iterations(kRuns)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(
      "command_over_floor/7x50000_generated/warm", commandAgainstFloor, generated, Cache::Warm,
      "vantrel merge of seven 50,000-rule lists, warm", "\u2264 1.2\u00d7" + floor, nullptr)
      ->Arg(1)
      ->Iterations(kRuns)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  // Cold with sources that are not those of the rules file in place, which is then written anew
  // (the row above finds the file of its own sources in place and keeps it).
  benchmark::RegisterBenchmark("command_over_floor/7x50000_generated/cold_new_output",
                               commandAgainstFloor, generated, Cache::Cold,
                               "vantrel merge of seven 50,000-rule lists, cold, a new rules file",
                               "\u2264 1.5\u00d7" + floor, &otherGenerated)
      ->Arg(4)
      ->Iterations(kRuns)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  if (corpus.files.empty()) return;
  // The application merges its own resources again and again (warm); cold beside it.
  benchmark::RegisterBenchmark("command_over_floor/real_corpus/warm", commandAgainstFloor, corpus,
                               Cache::Warm, "vantrel merge of the real lists, warm",
                               "\u2264 1.5\u00d7" + floor, nullptr)
      ->Arg(2)
      ->Iterations(kRuns)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("command_over_floor/real_corpus/cold", commandAgainstFloor, corpus,
                               Cache::Cold, "vantrel merge of the real lists, cold",
                               "\u2264 1.5\u00d7" + floor, nullptr)
      ->Arg(3)
      ->Iterations(kRuns)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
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
  registerCommandRows(generatedInputs(), otherGeneratedInputs(), corpus);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
