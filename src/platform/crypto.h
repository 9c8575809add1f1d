#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/value.h"

namespace vantrel {

// AES in ECB mode with PKCS#7 padding. The key material is `keyLength` bytes: the key text's
// bytes, cut or filled up with zero bytes. Nothing for an empty input or when the cipher fails
// (a wrong key or damaged cipher text on deciphering). Only 16 (AES-128) is in use.
std::optional<Data> aesEncryptWithKey(const Data& input, std::string_view key, unsigned keyLength);
std::optional<Data> aesDecryptWithKey(const Data& input, std::string_view key, unsigned keyLength);
inline std::optional<Data> aes128EncryptWithKey(const Data& input, std::string_view key) {
  return aesEncryptWithKey(input, key, 16);
}
inline std::optional<Data> aes128DecryptWithKey(const Data& input, std::string_view key) {
  return aesDecryptWithKey(input, key, 16);
}

// The 16 raw bytes of the MD5 digest.
std::string md5Digest(std::string_view bytes);

// Standard Base64 with "=" padding, in lines of 64 characters separated by CR LF (none after
// the last line).
std::string base64EncodeLines(std::string_view bytes);
// Decodes Base64, skipping every character outside the alphabet. Nothing when what is left is
// not whole Base64.
std::optional<std::string> base64DecodeLenient(std::string_view text);

// Percent-encoding with the URL-query character set: letters, digits and - . _ ~ ! $ & ' ( ) * +
// , ; = : @ / ? stay; every other byte becomes % and two uppercase hexadecimal digits.
std::string percentEncodeQuery(std::string_view text);

}  // namespace vantrel
