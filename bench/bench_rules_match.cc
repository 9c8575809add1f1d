// The content-blocker matcher (`vantrel rules match`): compiling the real lists of the corpus
// (when present) and 150,000 generated rules into a matcher, and matching 100,000 generated
// requests against each, with the median and the 99th percentile of the time per request. Each
// figure is also a row of the `./dev bench` table.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench_table.h"
#include "platform/host/content_rules/content_rule_matcher.h"
#include "platform/read_file.h"
#include "real_lists.h"
#include "rule_list_generator.h"

namespace {

namespace fs = std::filesystem;
using vantrel::ContentRequest;
using vantrel::ContentRuleMatcher;

constexpr std::size_t kLimit = 150000;
constexpr std::size_t kRequests = 100000;
// Compiles of a list per benchmark: fixed, so that the benchmark library runs each once and its
// table row is written once (left to itself it runs it again with more iterations).
constexpr benchmark::IterationCount kCompiles = 7;

std::unique_ptr<ContentRuleMatcher> compile(const std::string& text) {
  std::vector<vantrel::ContentRule> rules;
  if (!vantrel::compileRuleList(text, kLimit, &rules).accepted()) return nullptr;
  return std::make_unique<ContentRuleMatcher>(std::move(rules));
}

// "1.23 ms", "456 ns", ...
std::string duration(double nanoseconds) {
  char text[32];
  if (nanoseconds >= 1e6)
    std::snprintf(text, sizeof text, "%.0f ms", nanoseconds / 1e6);
  else if (nanoseconds >= 1e3)
    std::snprintf(text, sizeof text, "%.2f \u00b5s", nanoseconds / 1e3);
  else
    std::snprintf(text, sizeof text, "%.0f ns", nanoseconds);
  return text;
}

void tableRow(const std::string& rules, const std::string& figure, double nanoseconds,
              std::string_view aim) {
  vantrel::bench::appendTableRow("rules match, " + rules + " (" + figure + ")",
                                 duration(nanoseconds), vantrel::bench::kNoFloor,
                                 vantrel::bench::kNoFloor, aim);
}

double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// From the rules file's text to a matcher ready for requests; freeing it is not timed. The
// row gets the median of the runs' processor time of the compiling thread, as on a shared machine
// the wall clock also counts the time other programs had the processor (the benchmark's own
// output shows both).
void compileList(benchmark::State& state, const std::string& text, const std::string& rules,
                 std::string_view aim) {
  std::vector<double> runs;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double startCpu = threadSeconds();
    std::unique_ptr<ContentRuleMatcher> matcher = compile(text);
    const double cpu = threadSeconds() - startCpu;
    const auto end = std::chrono::steady_clock::now();
    if (!matcher) {
      state.SkipWithError("the list is rejected");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    state.counters["cpu_ms"] = cpu * 1e3;
    runs.push_back(cpu);
    state.counters["rules"] = static_cast<double>(matcher->size());
    benchmark::DoNotOptimize(matcher);
  }
  if (runs.empty()) return;
  std::sort(runs.begin(), runs.end());
  tableRow(rules, "compile", runs[runs.size() / 2] * 1e9, aim);
}

const std::vector<ContentRequest>& requests() {
  static const std::vector<ContentRequest> made = [] {
    vantrel::bench::RuleListGenerator generator(7);
    std::vector<ContentRequest> list;
    list.reserve(kRequests);
    for (std::size_t i = 0; i < kRequests; ++i) {
      ContentRequest request;
      request.url = generator.address();
      request.resourceType = vantrel::resourceTypeNamed(generator.resourceType());
      if (i % 5) request.pageUrl = generator.pageAddress();
      list.push_back(std::move(request));
    }
    return list;
  }();
  return made;
}

// Times every request on its own; the counters give the median and the 99th percentile.
void matchRequests(benchmark::State& state, const std::string& text, const std::string& rules,
                   std::string_view aim) {
  std::unique_ptr<ContentRuleMatcher> matcher = compile(text);
  if (!matcher) {
    state.SkipWithError("the list is rejected");
    return;
  }
  const std::vector<ContentRequest>& all = requests();
  std::vector<double> nanoseconds(all.size());
  std::size_t blocked = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < all.size(); ++i) {
      const auto start = std::chrono::steady_clock::now();
      vantrel::ContentMatch match = matcher->match(all[i]);
      const auto end = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(match);
      blocked += match.block;
      nanoseconds[i] = std::chrono::duration<double, std::nano>(end - start).count();
    }
  }
  std::sort(nanoseconds.begin(), nanoseconds.end());
  const double median = nanoseconds[nanoseconds.size() / 2];
  const double p99 = nanoseconds[nanoseconds.size() * 99 / 100];
  state.counters["median_ns"] = median;
  state.counters["p99_ns"] = p99;
  tableRow(rules, "median per request", median, aim);
  tableRow(rules, "99th percentile per request", p99, vantrel::bench::kNoFloor);
  state.counters["blocked_share"] =
      static_cast<double>(blocked) / static_cast<double>(all.size() * state.iterations());
  state.counters["rules"] = static_cast<double>(matcher->size());
}

std::string joinedRealLists() {
  std::vector<std::string> lists;
  for (const fs::path& file : vantrel::bench::realListFiles())
    if (std::optional<std::string> text = vantrel::readFile(file)) lists.push_back(*text);
  return vantrel::bench::joinedArrays(lists);
}

void registerAll() {
  static const std::string real = joinedRealLists();
  static const std::string generated = vantrel::bench::RuleListGenerator(42).list(150000);
  static const std::string realName = "real lists", generatedName = "150,000 generated rules";
  if (!real.empty()) {
    benchmark::RegisterBenchmark(
        "compile/real/all",
        [](benchmark::State& s) { compileList(s, real, realName, vantrel::bench::kNoFloor); })
        ->Iterations(kCompiles)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(
        "match/real/all",
        [](benchmark::State& s) { matchRequests(s, real, realName, vantrel::bench::kNoFloor); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark(
      "compile/generated/150000",
      [](benchmark::State& s) { compileList(s, generated, generatedName, "< 1 s"); })
      ->Iterations(kCompiles)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(
      "match/generated/150000",
      [](benchmark::State& s) { matchRequests(s, generated, generatedName, "< 2 \u00b5s"); })
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  registerAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
