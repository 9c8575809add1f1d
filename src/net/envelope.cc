#include "net/envelope.h"

#include "platform/crypto.h"
#include "platform/json.h"

namespace vantrel {

std::optional<std::string> encodeKeyParameter(const Value& parameters,
                                              std::string_view payloadKey) {
  std::optional<std::string> json = writeJson(parameters, true);
  if (!json) return std::nullopt;
  std::optional<Data> cipherText = aes128EncryptWithKey(bytesOf(*json), payloadKey);
  if (!cipherText) return std::nullopt;
  // The Base64 alphabet and "=" all stay as they are in a query, so percent-encoding the lines
  // only escapes their CR LF breaks: written escaped at once.
  return base64EncodeLines(*cipherText, "%0D%0A");
}

std::optional<Value> decodeReplyBody(std::string_view body, std::string_view payloadKey) {
  std::optional<std::string> cipherText = base64DecodeLenient(body);
  if (!cipherText) return std::nullopt;
  std::optional<Data> plainText = aes128DecryptWithKey(bytesOf(*cipherText), payloadKey);
  if (!plainText) return std::nullopt;
  return readJson(textOf(*plainText), true);
}

}  // namespace vantrel
