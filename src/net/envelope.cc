#include "net/envelope.h"

#include <memory>

#include "platform/crypto.h"
#include "platform/json.h"

namespace vantrel {

std::optional<std::string> encodeKeyParameter(const Value& parameters,
                                              std::string_view payloadKey) {
  std::optional<std::string> json = writeJson(parameters, true);
  if (!json) return std::nullopt;
  std::optional<Data> cipherText = aes128EncryptWithKey(bytesOf(*json), payloadKey);
  if (!cipherText) return std::nullopt;
  return percentEncodeQuery(base64EncodeLines(*cipherText));
}

std::optional<Value> decodeReplyBody(std::string_view body, std::string_view payloadKey) {
  // One buffer for every stage: the cipher text is deciphered where it was decoded, and the plain
  // text parsed where it was deciphered.
  const std::size_t capacity = base64DecodedCapacity(body.size()) + kJsonPadding;
  auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
  const std::optional<std::size_t> cipherBytes = base64DecodeLenientInto(body, buffer.get());
  if (!cipherBytes) return std::nullopt;
  const std::optional<std::size_t> plainBytes =
      aes128DecryptInPlace({buffer.get(), *cipherBytes}, payloadKey);
  if (!plainBytes) return std::nullopt;
  return readJsonInPlace(std::move(buffer), *plainBytes, true);
}

}  // namespace vantrel
