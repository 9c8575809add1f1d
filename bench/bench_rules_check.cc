// The browser's judgement of a rules file (`vantrel rules check`, the host blocker's reload) over
// the real lists of the corpus (when present), each alone and all of them at once, and over
// 150,000 generated rules. Bytes per second are the file's bytes; the file is in memory.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/content_rules/rule_list_compiler.h"
#include "platform/read_file.h"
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

// The real lists joined into one array, as a merge of all of them would write it.
std::string joined(const std::vector<std::string>& lists) {
  std::string all = "[";
  for (const std::string& list : lists) {
    const std::size_t open = list.find('['), close = list.rfind(']');
    if (open == std::string::npos || close == std::string::npos || close <= open) continue;
    std::string_view elements(list.data() + open + 1, close - open - 1);
    if (elements.find_first_not_of(" \n\r\t") == std::string_view::npos) continue;
    if (all.size() > 1) all += ",";
    all += elements;
  }
  return all + "]";
}

void registerAll() {
  static std::vector<std::string> texts;
  texts.reserve(16);
  std::vector<std::string> real;
  const fs::path corpus = VANTREL_CORPUS;
  if (fs::is_directory(corpus)) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(corpus))
      if (entry.path().extension() == ".json") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      std::optional<std::string> text = vantrel::readFile(file);
      if (!text) continue;
      real.push_back(*text);
      texts.push_back(*text);
      benchmark::RegisterBenchmark(("check/real/" + file.filename().string()).c_str(),
                                   [&text = texts.back()](benchmark::State& s) { check(s, text); });
    }
    if (!real.empty()) {
      texts.push_back(joined(real));
      benchmark::RegisterBenchmark("check/real/all",
                                   [&text = texts.back()](benchmark::State& s) { check(s, text); });
    }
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
