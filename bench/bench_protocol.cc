// The server protocol's request side: the "key" parameter of one request (the decoding of
// replies is bench_decode.cc).

#include <benchmark/benchmark.h>

#include <string>

#include "net/envelope.h"
#include "store/utilities.h"

namespace {

using namespace vantrel;

constexpr char kKey[] = "0123456789abcdef";

void BM_KeyParameterOfOneRequest(benchmark::State& state) {
  const std::string uid = "0123456789abcdef0123456789abcdef01234567";
  for (auto _ : state) {
    const Value parameters(Dictionary{
        {"app_name", Value("Vantrel Pro")},
        {"uid", Value(uid)},
        {"model", Value("iPhone 7")},
        {"language", Value("zh-Hans-CN")},
        {"app_ver", Value("1.2")},
        {"ver", Value(3)},
        {"sign", Value(Utilities::md5Str(uid + "salt12345"))},
    });
    benchmark::DoNotOptimize(encodeKeyParameter(parameters, kKey));
  }
}
BENCHMARK(BM_KeyParameterOfOneRequest)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
