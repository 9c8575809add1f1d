// The content-blocker matcher (`vantrel rules match`): compiling the real lists of the corpus
// (when present) and 150,000 generated rules into a matcher, and matching 100,000 generated
// requests against each, with the median and the 99th percentile of the time per request.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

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

std::unique_ptr<ContentRuleMatcher> compile(const std::string& text) {
  std::vector<vantrel::ContentRule> rules;
  if (!vantrel::compileRuleList(text, kLimit, &rules).accepted()) return nullptr;
  return std::make_unique<ContentRuleMatcher>(std::move(rules));
}

void compileList(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    std::unique_ptr<ContentRuleMatcher> matcher = compile(text);
    if (!matcher) {
      state.SkipWithError("the list is rejected");
      return;
    }
    state.counters["rules"] = static_cast<double>(matcher->size());
    benchmark::DoNotOptimize(matcher);
  }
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
void matchRequests(benchmark::State& state, const std::string& text) {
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
  state.counters["median_ns"] = nanoseconds[nanoseconds.size() / 2];
  state.counters["p99_ns"] = nanoseconds[nanoseconds.size() * 99 / 100];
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
  if (!real.empty()) {
    benchmark::RegisterBenchmark("compile/real/all", [](benchmark::State& s) {
      compileList(s, real);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("match/real/all",
                                 [](benchmark::State& s) { matchRequests(s, real); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("compile/generated/150000", [](benchmark::State& s) {
    compileList(s, generated);
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("match/generated/150000",
                               [](benchmark::State& s) { matchRequests(s, generated); })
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
