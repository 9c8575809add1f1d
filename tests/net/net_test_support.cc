/*
 * Plays the server's side of an exchange for tests: it writes enciphered reply bodies and reads
 * back what a request address carried. The two directions mirror each other under one key. A body
 * goes from JSON text through AES-128 to Base64, and an address goes from percent-encoding through
 * Base64 and AES-128 back to a JSON value.
 */
#include "net/net_test_support.h"

#include "platform/crypto.h"
#include "platform/json.h"
#include "platform/queue.h"

namespace vantrel::testing {

namespace {

std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // An escape needs two characters after the percent sign: "%4" has size 2, so 0 + 2 >= 2 ends
    // the decoding with nothing, while "%41" gives 'A'.
    if (i + 2 >= text.size()) return std::nullopt;
    out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
    i += 2;
  }
  return out;
}

}  // namespace

RequestCompletion Outcome::completion() {
  // The callback writes through this, so the Outcome must stay alive and in place until the last
  // call has run.
  return [this](std::optional<Value> result, std::optional<std::string> message) {
    ++calls;
    this->result = std::move(result);
    this->message = std::move(message);
    queue = Queue::current();
  };
}

std::string encipheredBody(std::string_view json, std::string_view key) {
  return base64EncodeLines(aes128EncryptWithKey(bytesOf(json), key).value_or(Data{}));
}

std::string keyParameterText(const std::string& url) {
  const std::size_t at = url.find("?key=");
  return at == std::string::npos ? std::string() : url.substr(at + 5);
}

std::optional<Value> requestParameters(const std::string& url, std::string_view key) {
  std::optional<std::string> base64 = percentDecode(keyParameterText(url));
  // Each stage can fail on its own, and the first one that does ends the chain with nothing.
  if (!base64) return std::nullopt;
  std::optional<std::string> cipherText = base64DecodeLenient(*base64);
  if (!cipherText) return std::nullopt;
  std::optional<Data> plain = aes128DecryptWithKey(bytesOf(*cipherText), key);
  if (!plain) return std::nullopt;
  return readJson(textOf(*plain));
}

}  // namespace vantrel::testing
