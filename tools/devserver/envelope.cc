#include "envelope.h"

#include <array>
#include <utility>

#include "platform/crypto.h"
#include "platform/hex_digit.h"
#include "platform/json.h"
#include "store/utilities.h"

namespace vantrel::devserver {

namespace {

EnvelopeCheck rejected(int status, std::string reason) {
  EnvelopeCheck check;
  check.status = status;
  check.reason = std::move(reason);
  return check;
}

// The value of the only query parameter, which must be "key".
std::optional<std::string_view> keyParameter(std::string_view query) {
  constexpr std::string_view kPrefix = "key=";
  // substr shortens to what is there, so a query under four characters is refused without
  // throwing.
  if (query.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  std::string_view value = query.substr(kPrefix.size());
  if (value.find('&') != std::string_view::npos) return std::nullopt;
  return value;
}

// The order here decides which member is reported when several are missing.
constexpr std::array<const char*, 6> kStringMembers = {"app_name", "uid",     "model",
                                                       "language", "app_ver", "sign"};

}  // namespace

std::optional<std::string> percentDecode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    int high = hexDigitValue(text[i + 1]);
    int low = hexDigitValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    decoded.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return decoded;
}

EnvelopeCheck checkEnvelope(std::string_view rawQuery, const Secrets& secrets) {
  std::optional<std::string_view> encoded = keyParameter(rawQuery);
  if (!encoded) return rejected(400, "the query is not the single parameter \"key\"");
  std::optional<std::string> base64 = percentDecode(*encoded);
  if (!base64) return rejected(400, "\"key\" is not percent-encoded");
  std::optional<std::string> cipherText = base64DecodeLenient(*base64);
  // An empty value, as in "key=", passes the two steps above and is stopped here at the latest.
  if (!cipherText || cipherText->empty()) return rejected(400, "\"key\" is not Base64");
  std::optional<Data> plain =
      aes128DecryptWithKey(Data(cipherText->begin(), cipherText->end()), secrets.payloadKey);
  if (!plain) return rejected(400, "\"key\" does not decipher under the payload key");
  std::optional<Value> json =
      readJson(std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
  if (!json || !json->isDictionary()) return rejected(400, "the parameters are not a JSON object");

  const ValueDictionary& members = *json->asDictionary();
  for (const char* name : kStringMembers) {
    if (!members.contains(name)) return rejected(400, std::string("missing \"") + name + "\"");
    if (!members.at(name).isString())
      return rejected(400, std::string("\"") + name + "\" is not a string");
  }
  const Value& version = (*json)["ver"];
  if (version.isNull()) return rejected(400, "missing \"ver\"");
  if (!version.isInteger() && !version.isReal()) return rejected(400, "\"ver\" is not a number");
  // The six strings and "ver" are known to be present by now, so a size other than seven means
  // extra members.
  if (members.size() != kStringMembers.size() + 1)
    return rejected(400, "the parameters have members beyond the seven");

  // The loop above has shown both members to be strings, which makes the dereferences valid. The
  // digest covers "uid" followed directly by the salt, and the comparison is exact, including the
  // case of hex letters.
  if (*members.at("sign").asString() !=
      Utilities::md5Str(std::string(*members.at("uid").asString()) + secrets.signatureSalt))
    return rejected(403, "\"sign\" does not match \"uid\"");

  EnvelopeCheck check;
  check.parameters = members;
  return check;
}

std::optional<std::string> encipherReply(std::string_view plainText, std::string_view key) {
  std::optional<Data> cipherText =
      aes128EncryptWithKey(Data(plainText.begin(), plainText.end()), key);
  // The caller gets nothing when enciphering fails, and must answer without a body from here.
  if (!cipherText) return std::nullopt;
  return base64EncodeLines(
      std::string_view(reinterpret_cast<const char*>(cipherText->data()), cipherText->size()));
}

}  // namespace vantrel::devserver
