// Decoding a server reply (Base64 lines -> AES-128 -> JSON -> Value, then dropping it), beside a
// floor built from the same libraries on the same body: a plain table Base64 decode of the
// 64-character lines (no test for characters to skip), EVP deciphering in place and simdjson's
// DOM parse. The two run interleaved in one loop, so that their ratio compares like with like
// under whatever load the machine has. Then the memory each needs while decoding a 40 MB reply of
// three shapes, each measured in a child process of its own (peak resident memory), and the
// stages of our pipeline one by one.

#include <malloc.h>
#include <openssl/evp.h>
#include <simdjson.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_table.h"
#include "net/envelope.h"
#include "platform/crypto.h"
#include "platform/json.h"
#include "reply_bodies.h"

namespace {

using namespace vantrel;
using Clock = std::chrono::steady_clock;

constexpr char kKey[] = "0123456789abcdef";
constexpr std::size_t kSpeedBodyBytes = 10'000'000;
constexpr std::size_t kMemoryBodyBytes = 40'000'000;

// The floor: the least work that turns the body into a parsed document with these libraries.
class FloorPipeline {
 public:
  FloorPipeline() : context_(EVP_CIPHER_CTX_new()) {}
  ~FloorPipeline() { EVP_CIPHER_CTX_free(context_); }

  // The number of top-level members (or elements) of the parsed document; -1 on failure.
  long decode(std::string_view body) {
    const std::size_t capacity = body.size() / 4 * 3 + simdjson::SIMDJSON_PADDING;
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[capacity]);
    const long decoded = base64Lines(body, buffer.get());
    if (decoded < 0) return -1;
    int written = 0;
    int finalWritten = 0;
    if (EVP_DecryptInit_ex(context_, EVP_aes_128_ecb(), nullptr,
                           reinterpret_cast<const unsigned char*>(kKey), nullptr) != 1 ||
        EVP_DecryptUpdate(context_, buffer.get(), &written, buffer.get(),
                          static_cast<int>(decoded)) != 1 ||
        EVP_DecryptFinal_ex(context_, buffer.get() + written, &finalWritten) != 1)
      return -1;
    simdjson::dom::element root;
    if (parser_.parse(buffer.get(), static_cast<std::size_t>(written + finalWritten), false)
            .get(root) != simdjson::SUCCESS)
      return -1;
    return root.is_object() ? static_cast<long>(root.get_object().value_unsafe().size())
                            : static_cast<long>(root.get_array().value_unsafe().size());
  }

 private:
  // Base64 in lines of 64 characters joined by CR LF, one table lookup per character.
  static long base64Lines(std::string_view body, std::uint8_t* out) {
    static constexpr std::array<std::uint32_t, 256> kTable = [] {
      std::array<std::uint32_t, 256> table{};
      table.fill(0x1000000);
      const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
      for (std::uint32_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = i;
      return table;
    }();
    const auto* in = reinterpret_cast<const unsigned char*>(body.data());
    std::uint8_t* o = out;
    std::uint32_t invalid = 0;
    const std::size_t size = body.size();
    std::size_t lineStart = 0;
    for (; lineStart < size; lineStart += 66) {
      std::size_t lineEnd = std::min(lineStart + 64, size);
      const bool last = lineEnd == size;
      if (last) lineEnd -= 4;  // the last quartet may hold padding
      for (std::size_t i = lineStart; i < lineEnd; i += 4) {
        const std::uint32_t bits = kTable[in[i]] << 18 | kTable[in[i + 1]] << 12 |
                                   kTable[in[i + 2]] << 6 | kTable[in[i + 3]];
        invalid |= bits;
        o[0] = static_cast<std::uint8_t>(bits >> 16);
        o[1] = static_cast<std::uint8_t>(bits >> 8);
        o[2] = static_cast<std::uint8_t>(bits);
        o += 3;
      }
    }
    if (invalid & 0xFF000000u || size < 4) return -1;
    const unsigned char* q = in + size - 4;
    const std::uint32_t bits = kTable[q[0]] << 18 | kTable[q[1]] << 12 |
                               (q[2] == '=' ? 0 : kTable[q[2]] << 6) |
                               (q[3] == '=' ? 0 : kTable[q[3]]);
    *o++ = static_cast<std::uint8_t>(bits >> 16);
    if (q[2] != '=') *o++ = static_cast<std::uint8_t>(bits >> 8);
    if (q[3] != '=') *o++ = static_cast<std::uint8_t>(bits);
    return o - out;
  }

  EVP_CIPHER_CTX* context_;
  simdjson::dom::parser parser_;
};

std::string bodyOf(const std::string& json) {
  return base64EncodeLines(*aes128EncryptWithKey(bytesOf(json), kKey));
}

const std::string& speedJson() {
  static const std::string json = bench::rulesReply(kSpeedBodyBytes);
  return json;
}

const std::string& speedBody() {
  static const std::string body = bodyOf(speedJson());
  return body;
}

double secondsOf(const std::function<void()>& work) {
  const Clock::time_point start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string formatted(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string oneMinute;
  in >> oneMinute;
  return oneMinute;
}

void decodeSpeedRow() {
  const std::string& body = speedBody();
  FloorPipeline floor;
  const long members = floor.decode(body);
  if (members < 0 || !decodeReplyBody(body, kKey)) {
    std::fprintf(stderr, "bench_decode: the reply did not decode\n");
    std::exit(1);
  }
  std::vector<double> ours;
  std::vector<double> floors;
  const auto decodeOurs = [&] { benchmark::DoNotOptimize(decodeReplyBody(body, kKey)); };
  const auto decodeFloor = [&] { benchmark::DoNotOptimize(floor.decode(body)); };
  for (int round = 0; round < 31; ++round) {
    // Alternating which goes first, so that neither always finds the caches warm.
    if (round % 2) {
      ours.push_back(secondsOf(decodeOurs));
      floors.push_back(secondsOf(decodeFloor));
    } else {
      floors.push_back(secondsOf(decodeFloor));
      ours.push_back(secondsOf(decodeOurs));
    }
  }
  const double megabytes = static_cast<double>(body.size()) / 1e6;
  const double oursRate = megabytes / median(ours);
  const double floorRate = megabytes / median(floors);
  std::printf("decode a %.1f MB reply: ours %.0f MB/s, floor %.0f MB/s, ratio %.2f (load %s)\n",
              megabytes, oursRate, floorRate, oursRate / floorRate, loadAverage().c_str());
  bench::appendTableRow("decode a 10 MB reply", formatted("%.0f MB/s", oursRate),
                        formatted("%.0f MB/s", floorRate), bench::formatRatio(oursRate / floorRate),
                        "\u2265 0.8\u00d7 the floor");
}

long statusKilobytes(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string_view(field).size());
  return -1;
}

// The most resident memory that `work` added while it ran, in bytes, measured in a child process
// so that no earlier run's freed or cached memory hides any of it.
double peakGrowth(const std::function<void()>& work) {
  int channel[2];
  if (pipe(channel) != 0) std::abort();
  const pid_t child = fork();
  if (child == 0) {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak to the current size
    const long before = statusKilobytes("VmRSS:");
    work();
    const long growth = statusKilobytes("VmHWM:") - before;
    const bool sent = write(channel[1], &growth, sizeof growth) == sizeof growth;
    _exit(sent ? 0 : 1);
  }
  long growth = -1;
  const bool received = read(channel[0], &growth, sizeof growth) == sizeof growth;
  close(channel[0]);
  close(channel[1]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!received || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || growth < 0) std::abort();
  return static_cast<double>(growth) * 1024;
}

void memoryRow() {
  struct Shape {
    const char* name;
    std::string (*json)(std::size_t bodyBytes);
  };
  const Shape shapes[] = {{"content-blocker lists", bench::rulesReply},
                          {"a list of strings", bench::stringListReply},
                          {"nested objects", bench::nestedObjectsReply}};
  // The row gives the range over the shapes, and the ratio of the shape furthest above its floor.
  double oursLeast = 1e9, oursMost = 0, floorLeast = 1e9, floorMost = 0, worstRatio = 0;
  for (const Shape& shape : shapes) {
    const std::string body = bodyOf(shape.json(kMemoryBodyBytes));
    const double size = static_cast<double>(body.size());
    // The body is held throughout, so it counts.
    const double ours = (size + peakGrowth([&] {
                           if (!decodeReplyBody(body, kKey)) std::abort();
                         })) /
                        size;
    const double floor = (size + peakGrowth([&] {
                            if (FloorPipeline().decode(body) < 0) std::abort();
                          })) /
                         size;
    std::printf("memory while decoding a %.0f MB reply of %s: ours %.2fx the body, floor %.2fx\n",
                size / 1e6, shape.name, ours, floor);
    oursLeast = std::min(oursLeast, ours);
    oursMost = std::max(oursMost, ours);
    floorLeast = std::min(floorLeast, floor);
    floorMost = std::max(floorMost, floor);
    worstRatio = std::max(worstRatio, ours / floor);
  }
  const auto range = [](double least, double most) {
    return formatted("%.1f\u00d7", least) + formatted("\u2013%.1f\u00d7 the body", most);
  };
  bench::appendTableRow("memory while decoding a 40 MB reply", range(oursLeast, oursMost),
                        range(floorLeast, floorMost), bench::formatRatio(worstRatio),
                        "\u2264 4\u00d7 the body");
}

// Decoding alone: dropping the decoded reply is left out of the time (see the next one).
void BM_DecodeReply(benchmark::State& state) {
  const std::string& body = speedBody();
  for (auto _ : state) {
    std::optional<Value> reply = decodeReplyBody(body, kKey);
    if (!reply) state.SkipWithError("the reply did not decode");
    state.PauseTiming();
    reply.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
  state.counters["body_MB"] = static_cast<double>(body.size()) / 1e6;
  state.counters["json_MB"] = static_cast<double>(speedJson().size()) / 1e6;
}
BENCHMARK(BM_DecodeReply)->Unit(benchmark::kMillisecond);

// Decoding and dropping the reply, as a caller does that reads it and lets it go.
void BM_DecodeAndDropReply(benchmark::State& state) {
  const std::string& body = speedBody();
  for (auto _ : state) benchmark::DoNotOptimize(decodeReplyBody(body, kKey));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_DecodeAndDropReply)->Unit(benchmark::kMillisecond);

void BM_DecodeStageBase64(benchmark::State& state) {
  const std::string& body = speedBody();
  for (auto _ : state) benchmark::DoNotOptimize(base64DecodeLenient(body));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_DecodeStageBase64)->Unit(benchmark::kMillisecond);

void BM_DecodeStageDecipher(benchmark::State& state) {
  const std::string cipherText = *base64DecodeLenient(speedBody());
  for (auto _ : state) benchmark::DoNotOptimize(aes128DecryptWithKey(bytesOf(cipherText), kKey));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * cipherText.size()));
}
BENCHMARK(BM_DecodeStageDecipher)->Unit(benchmark::kMillisecond);

// The JSON text to values, read where it lies as the decoder reads it, without copying the text
// there or dropping the values.
void BM_DecodeStageJsonToValue(benchmark::State& state) {
  const std::string& json = speedJson();
  for (auto _ : state) {
    state.PauseTiming();
    auto text = std::make_unique_for_overwrite<std::uint8_t[]>(json.size() + kJsonPadding);
    std::copy(json.begin(), json.end(), text.get());
    state.ResumeTiming();
    std::optional<Value> reply = readJsonInPlace(std::move(text), json.size());
    state.PauseTiming();
    reply.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * json.size()));
}
BENCHMARK(BM_DecodeStageJsonToValue)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Memory first: the children must not inherit buffers that an earlier decode left behind.
  memoryRow();
  decodeSpeedRow();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
