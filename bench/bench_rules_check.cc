// The browser's judgement of a rules file (`vantrel rules check`, the host blocker's reload) over
// the real lists of the corpus (when present), each alone and all of them at once, and over
// 150,000 generated rules. Bytes per second are the file's bytes; the file is in memory.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/content_rules/rule_list_compiler.h"
#include "platform/read_file.h"
#include "real_lists.h"
#include "rule_list_generator.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLimit = 150000;

void check(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    vantrel::RuleListCheck result = vantrel::compileRuleList(text, kLimit);
    if (!result.accepted()) {
      state.SkipWithError(("rejected: " + result.firstProblem().value_or("")).c_str());
      return;
    }
    benchmark::DoNotOptimize(result);
    state.counters["rules"] = static_cast<double>(result.ruleCount);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void registerAll() {
  static std::vector<std::string> texts;
  texts.reserve(16);
  std::vector<std::string> real;
  for (const fs::path& file : vantrel::bench::realListFiles()) {
    std::optional<std::string> text = vantrel::readFile(file);
    if (!text) continue;
    real.push_back(*text);
    texts.push_back(*text);
    benchmark::RegisterBenchmark(("check/real/" + file.filename().string()).c_str(),
                                 [&text = texts.back()](benchmark::State& s) { check(s, text); });
  }
  if (!real.empty()) {
    texts.push_back(vantrel::bench::joinedArrays(real));
    benchmark::RegisterBenchmark("check/real/all",
                                 [&text = texts.back()](benchmark::State& s) { check(s, text); });
  }
  texts.push_back(vantrel::bench::RuleListGenerator(42).list(150000));
  benchmark::RegisterBenchmark("check/generated/150000",
                               [&text = texts.back()](benchmark::State& s) { check(s, text); });
}

}  // namespace

int main(int argc, char** argv) {
  registerAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
