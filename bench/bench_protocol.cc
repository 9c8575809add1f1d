// The server protocol's hot paths: the "key" parameter of one request, and the decoding of a
// large reply (Base64 lines -> AES-128 -> JSON -> Value), whole and by stage.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "net/envelope.h"
#include "platform/crypto.h"
#include "platform/json.h"
#include "store/utilities.h"

namespace {

using namespace vantrel;

constexpr char kKey[] = "0123456789abcdef";
constexpr std::size_t kReplyBodyBytes = 10'000'000;

// The rules of the corpus lists (one per line there), or generated ones of the same shape.
std::vector<std::string> corpusRules() {
  std::vector<std::string> rules;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(VANTREL_CORPUS, error)) {
    if (entry.path().extension() != ".json") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == ',') line.pop_back();
      if (line.size() > 2 && line.front() == '{') rules.push_back(std::move(line));
    }
  }
  for (int i = 0; rules.empty() && i < 5000; ++i)
    rules.push_back(
        R"({"action":{"type":"block"},"trigger":{"url-filter":"^https?://([^/]+\\.)?ads)" +
        std::to_string(i) + R"(\\.example\\.com/","load-type":["third-party"]}})");
  return rules;
}

// A "listAafari" reply whose seven category lists take the rules round robin until its body
// (Base64 lines of the cipher text) comes to about `bodyBytes`.
std::string listsReply(std::size_t bodyBytes) {
  const std::vector<std::string> rules = corpusRules();
  const char* members[] = {"ads", "privacy", "image", "font", "popUps", "cookies", "sexWeb"};
  std::vector<std::string> lists(std::size(members));
  // Base64 makes 4 characters of 3 bytes, and a CR LF follows every 64 characters.
  const std::size_t jsonBytes = bodyBytes * 3 / 4 * 64 / 66;
  std::size_t total = 0;
  for (std::size_t i = 0; total < jsonBytes; ++i) {
    const std::string& rule = rules[i % rules.size()];
    std::string& list = lists[i % lists.size()];
    list += list.empty() ? "[" : ",";
    list += rule;
    total += rule.size() + 1;
  }
  std::string json = R"({"success":true,"ver":7)";
  for (std::size_t i = 0; i < lists.size(); ++i)
    json += std::string(",\"") + members[i] + "\":" + (lists[i].empty() ? "[" : lists[i]) + "]";
  return json + "}";
}

const std::string& replyJson() {
  static const std::string json = listsReply(kReplyBodyBytes);
  return json;
}

const std::string& replyBody() {
  static const std::string body =
      base64EncodeLines(*aes128EncryptWithKey(bytesOf(replyJson()), kKey));
  return body;
}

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

// Decoding alone: dropping the decoded reply is left out of the time (see the next one).
void BM_DecodeReply(benchmark::State& state) {
  const std::string& body = replyBody();
  for (auto _ : state) {
    std::optional<Value> reply = decodeReplyBody(body, kKey);
    if (!reply) state.SkipWithError("the reply did not decode");
    state.PauseTiming();
    reply.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
  state.counters["body_MB"] = static_cast<double>(body.size()) / 1e6;
  state.counters["json_MB"] = static_cast<double>(replyJson().size()) / 1e6;
}
BENCHMARK(BM_DecodeReply)->Unit(benchmark::kMillisecond);

// Decoding and dropping the reply, as a caller does that reads it and lets it go.
void BM_DecodeAndDropReply(benchmark::State& state) {
  const std::string& body = replyBody();
  for (auto _ : state) benchmark::DoNotOptimize(decodeReplyBody(body, kKey));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_DecodeAndDropReply)->Unit(benchmark::kMillisecond);

void BM_DecodeStageBase64(benchmark::State& state) {
  const std::string& body = replyBody();
  for (auto _ : state) benchmark::DoNotOptimize(base64DecodeLenient(body));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_DecodeStageBase64)->Unit(benchmark::kMillisecond);

void BM_DecodeStageDecipher(benchmark::State& state) {
  const std::string cipherText = *base64DecodeLenient(replyBody());
  for (auto _ : state) benchmark::DoNotOptimize(aes128DecryptWithKey(bytesOf(cipherText), kKey));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * cipherText.size()));
}
BENCHMARK(BM_DecodeStageDecipher)->Unit(benchmark::kMillisecond);

// The JSON text to values, without dropping them.
void BM_DecodeStageJsonToValue(benchmark::State& state) {
  const std::string& json = replyJson();
  for (auto _ : state) {
    std::optional<Value> reply = readJson(json);
    state.PauseTiming();
    reply.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * json.size()));
}
BENCHMARK(BM_DecodeStageJsonToValue)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
