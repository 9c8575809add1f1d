// The server protocol's request side: the "key" parameter of one request (the decoding of
// replies is bench_decode.cc).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench_table.h"
#include "net/envelope.h"
#include "store/utilities.h"

namespace {

using namespace vantrel;

constexpr char kKey[] = "0123456789abcdef";
const std::string kUid = "0123456789abcdef0123456789abcdef01234567";

// One request's work: its seven parameters taken as the request layer takes them, signed, and
// written into the "key" parameter.
std::optional<std::string> keyParameterOfOneRequest() {
  const Value parameters(Dictionary{
      {"app_name", Value("Vantrel Pro")},
      {"uid", Value(kUid)},
      {"model", Value("iPhone 7")},
      {"language", Value("zh-Hans-CN")},
      {"app_ver", Value("1.2")},
      {"ver", Value(3)},
      {"sign", Value(Utilities::md5Str(kUid + "salt12345"))},
  });
  return encodeKeyParameter(parameters, kKey);
}

void BM_KeyParameterOfOneRequest(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(keyParameterOfOneRequest());
}
BENCHMARK(BM_KeyParameterOfOneRequest)->Unit(benchmark::kMicrosecond);

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string oneMinute;
  in >> oneMinute;
  return oneMinute;
}

// The summary table's row: the median over rounds of many requests each, so that a round that
// the shared machine slowed down does not count.
void keyParameterRow() {
  if (!keyParameterOfOneRequest()) {
    std::fprintf(stderr, "bench_protocol: the parameters did not encode\n");
    std::exit(1);
  }
  constexpr int kRounds = 31;
  constexpr int kRequestsPerRound = 20'000;
  std::vector<double> microseconds;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRequestsPerRound; ++i)
      benchmark::DoNotOptimize(keyParameterOfOneRequest());
    const std::chrono::duration<double, std::micro> elapsed =
        std::chrono::steady_clock::now() - start;
    microseconds.push_back(elapsed.count() / kRequestsPerRound);
  }
  std::nth_element(microseconds.begin(), microseconds.begin() + kRounds / 2, microseconds.end());
  const double median = microseconds[kRounds / 2];
  std::printf("build one request's key parameter: %.2f us (load %s)\n", median,
              loadAverage().c_str());
  char now[32];
  std::snprintf(now, sizeof now, "%.2f \u00b5s", median);
  bench::appendTableRow("build one request's key parameter", now, bench::kNoFloor, bench::kNoFloor,
                        "\u2264 3 \u00b5s");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  keyParameterRow();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
