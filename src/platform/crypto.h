#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/value.h"

namespace vantrel {

// Pure byte computations: no state, safe to call from any thread at once.

// A view of bytes: a Data converts to it; bytesOf() views the bytes of a text.
using ByteView = std::span<const std::uint8_t>;
inline ByteView bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
inline std::string_view textOf(ByteView bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// AES in ECB mode with PKCS#7 padding. Key material: `keyLength` zero bytes into which the key
// text's bytes are copied; a shorter key is filled up with zero bytes, a longer one is cut to its
// first `keyLength` bytes. Key lengths 16, 24 and 32 (AES-128/192/256); only 16 is in use.
// Nothing for an empty input, another key length, an input beyond 2 GiB, or when the cipher fails
// (deciphering: a wrong key or damaged cipher text, caught by the padding check).
std::optional<Data> aesEncryptWithKey(ByteView input, std::string_view key, unsigned keyLength);
std::optional<Data> aesDecryptWithKey(ByteView input, std::string_view key, unsigned keyLength);
inline std::optional<Data> aes128EncryptWithKey(ByteView input, std::string_view key) {
  return aesEncryptWithKey(input, key, 16);
}
inline std::optional<Data> aes128DecryptWithKey(ByteView input, std::string_view key) {
  return aesDecryptWithKey(input, key, 16);
}
// aes128DecryptWithKey in place: the plain text replaces the front of the cipher text. Its
// length, or nothing where aes128DecryptWithKey gives nothing.
std::optional<std::size_t> aes128DecryptInPlace(std::span<std::uint8_t> bytes,
                                                std::string_view key);

// The 16 raw bytes of the MD5 digest.
std::string md5Digest(std::string_view bytes);

// Has OpenSSL ready for the functions above and for any other digest: at its first use of a
// digest and of a cipher it builds its tables of all of them, which takes most of a millisecond
// (that a thread can have another spend beforehand). Thread-safe.
void prepareCrypto();

// The bytes as lowercase hexadecimal digits, two per byte ("%02x" each).
std::string hexDigits(std::string_view bytes);

// Standard Base64 with "=" padding, in lines of 64 characters separated by `lineBreak` (none
// after the last line). Empty for empty input.
std::string base64EncodeLines(std::string_view bytes, std::string_view lineBreak = "\r\n");
inline std::string base64EncodeLines(ByteView bytes, std::string_view lineBreak = "\r\n") {
  return base64EncodeLines(textOf(bytes), lineBreak);
}

// Decodes Base64, skipping every character outside the alphabet (A-Z a-z 0-9 + / and "=").
// What is left must be whole Base64: a multiple of 4 characters, "=" only as the last one or two
// characters. Nothing otherwise: unpadded text, "=" inside the text, a lone fifth character. Bits
// below the last whole byte are ignored. An input with no Base64 characters decodes to empty.
std::optional<std::string> base64DecodeLenient(std::string_view text);

// The same, into `out`, which must have base64DecodedCapacity(text.size()) bytes of room (a
// little more than the decoded bytes need): the number of bytes decoded.
std::optional<std::size_t> base64DecodeLenientInto(std::string_view text, std::uint8_t* out);
constexpr std::size_t base64DecodedCapacity(std::size_t textSize) {
  return textSize / 4 * 3 + 3 + 32;
}

// Percent-encoding with the URL-query character set: letters, digits and - . _ ~ ! $ & ' ( ) * +
// , ; = : @ / ? stay; every other byte becomes % and two uppercase hexadecimal digits.
std::string percentEncodeQuery(std::string_view text);

}  // namespace vantrel
