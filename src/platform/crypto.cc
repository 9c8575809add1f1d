#include "platform/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace vantrel {

namespace {

struct CipherContextDeleter {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// Fetched once: an implicit fetch on every use costs more than enciphering a request.
const EVP_CIPHER* ecbCipher(unsigned keyLength) {
  static EVP_CIPHER* const aes128 = EVP_CIPHER_fetch(nullptr, "AES-128-ECB", nullptr);
  static EVP_CIPHER* const aes192 = EVP_CIPHER_fetch(nullptr, "AES-192-ECB", nullptr);
  static EVP_CIPHER* const aes256 = EVP_CIPHER_fetch(nullptr, "AES-256-ECB", nullptr);
  switch (keyLength) {
    case 16:
      return aes128;
    case 24:
      return aes192;
    case 32:
      return aes256;
    default:
      return nullptr;
  }
}

const EVP_MD* md5() {
  static EVP_MD* const md = EVP_MD_fetch(nullptr, "MD5", nullptr);
  return md;
}

constexpr std::size_t kBlockBytes = 16;

// A context keyed for one cipher, key and direction, kept per thread: creating a context and its
// key schedule costs more than enciphering a request's parameters. Padding is done here (PKCS#7),
// so the context sees whole blocks only and carries nothing from one call to the next.
class KeyedContext {
 public:
  KeyedContext() = default;
  KeyedContext(const KeyedContext&) = delete;
  KeyedContext& operator=(const KeyedContext&) = delete;
  ~KeyedContext() { OPENSSL_cleanse(key_.data(), key_.size()); }

  // The context for the cipher and key, or null when OpenSSL fails.
  EVP_CIPHER_CTX* keyed(const EVP_CIPHER* cipher, const std::array<unsigned char, 32>& key,
                        bool encrypt) {
    if (context_ && cipher_ == cipher && key_ == key) return context_.get();
    cipher_ = nullptr;
    if (!context_) context_.reset(EVP_CIPHER_CTX_new());
    if (!context_ ||
        EVP_CipherInit_ex(context_.get(), cipher, nullptr, key.data(), nullptr, encrypt ? 1 : 0) !=
            1 ||
        EVP_CIPHER_CTX_set_padding(context_.get(), 0) != 1)
      return nullptr;
    cipher_ = cipher;
    key_ = key;
    return context_.get();
  }

 private:
  std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter> context_;
  const EVP_CIPHER* cipher_ = nullptr;
  std::array<unsigned char, 32> key_{};
};

EVP_CIPHER_CTX* keyedContext(const EVP_CIPHER* cipher, const std::array<unsigned char, 32>& key,
                             bool encrypt) {
  thread_local KeyedContext enciphering;
  thread_local KeyedContext deciphering;
  return (encrypt ? enciphering : deciphering).keyed(cipher, key, encrypt);
}

// Runs the keyed context over whole blocks, in place.
bool cipherBlocks(EVP_CIPHER_CTX* context, Data& blocks) {
  int written = 0;
  return EVP_CipherUpdate(context, blocks.data(), &written, blocks.data(),
                          static_cast<int>(blocks.size())) == 1 &&
         static_cast<std::size_t>(written) == blocks.size();
}

// Deciphers whole blocks in place and checks their PKCS#7 padding: the length of the plain text
// at the front, or nothing (not whole blocks, a wrong key or damaged cipher text).
std::optional<std::size_t> decipherInPlace(const EVP_CIPHER* cipher, std::string_view key,
                                           unsigned keyLength, std::span<std::uint8_t> bytes) {
  if (bytes.empty() || bytes.size() % kBlockBytes != 0) return std::nullopt;
  std::array<unsigned char, 32> keyMaterial{};
  std::copy_n(key.data(), std::min<std::size_t>(key.size(), keyLength), keyMaterial.begin());
  EVP_CIPHER_CTX* context = keyedContext(cipher, keyMaterial, false);
  OPENSSL_cleanse(keyMaterial.data(), keyMaterial.size());
  int written = 0;
  if (!context ||
      EVP_CipherUpdate(context, bytes.data(), &written, bytes.data(),
                       static_cast<int>(bytes.size())) != 1 ||
      static_cast<std::size_t>(written) != bytes.size())
    return std::nullopt;
  const std::uint8_t padding = bytes.back();
  if (padding == 0 || padding > kBlockBytes ||
      !std::all_of(bytes.end() - padding, bytes.end(),
                   [padding](std::uint8_t byte) { return byte == padding; }))
    return std::nullopt;
  return bytes.size() - padding;
}

std::optional<Data> aesCrypt(ByteView input, std::string_view key, unsigned keyLength,
                             bool encrypt) {
  const EVP_CIPHER* cipher = ecbCipher(keyLength);
  // EVP counts in int; one block of padding must still fit.
  if (input.empty() || !cipher || input.size() > static_cast<std::size_t>(INT_MAX) - 32)
    return std::nullopt;
  if (!encrypt) {
    Data output(input.begin(), input.end());
    const std::optional<std::size_t> plainLength = decipherInPlace(cipher, key, keyLength, output);
    if (!plainLength) return std::nullopt;
    output.resize(*plainLength);
    return output;
  }

  std::array<unsigned char, 32> keyMaterial{};
  std::copy_n(key.data(), std::min<std::size_t>(key.size(), keyLength), keyMaterial.begin());
  EVP_CIPHER_CTX* context = keyedContext(cipher, keyMaterial, true);
  OPENSSL_cleanse(keyMaterial.data(), keyMaterial.size());
  if (!context) return std::nullopt;
  // PKCS#7: 1 to 16 bytes, each holding the count; a whole block when the input fills its last.
  const std::size_t padding = kBlockBytes - input.size() % kBlockBytes;
  Data output(input.size() + padding, static_cast<std::uint8_t>(padding));
  std::copy(input.begin(), input.end(), output.begin());
  if (!cipherBlocks(context, output)) return std::nullopt;
  return output;
}

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two characters of each 12 bits: two lookups per three bytes instead of four.
constexpr std::array<std::array<char, 2>, 4096> kBase64Pairs = [] {
  std::array<std::array<char, 2>, 4096> pairs{};
  for (std::size_t bits = 0; bits < pairs.size(); ++bits)
    pairs[bits] = {kBase64Alphabet[bits >> 6], kBase64Alphabet[bits & 63]};
  return pairs;
}();

// Sextet of each character; kPad for "=", kSkip for characters outside the alphabet.
constexpr std::uint8_t kPad = 64;
constexpr std::uint8_t kSkip = 0xFF;
constexpr std::array<std::uint8_t, 256> kBase64Values = [] {
  std::array<std::uint8_t, 256> values{};
  values.fill(kSkip);
  for (std::uint8_t i = 0; i < 64; ++i) values[static_cast<unsigned char>(kBase64Alphabet[i])] = i;
  values['='] = kPad;
  return values;
}();

// The same, shifted into place for each position of a quartet, so that four lookups OR into the
// 24 bits of three bytes; any character that is not a sextet sets kNotSextet.
constexpr std::uint32_t kNotSextet = 0x80000000u;
constexpr std::array<std::array<std::uint32_t, 256>, 4> kShiftedSextets = [] {
  std::array<std::array<std::uint32_t, 256>, 4> tables{};
  for (int position = 0; position < 4; ++position)
    for (int c = 0; c < 256; ++c)
      tables[position][c] = kBase64Values[c] < 64
                                ? std::uint32_t{kBase64Values[c]} << (18 - 6 * position)
                                : kNotSextet;
  return tables;
}();

// The 24 bits of four characters, or a value with kNotSextet set.
inline std::uint32_t quartetBits(const unsigned char* in) {
  return kShiftedSextets[0][in[0]] | kShiftedSextets[1][in[1]] | kShiftedSextets[2][in[2]] |
         kShiftedSextets[3][in[3]];
}

inline void putTriple(unsigned char* out, std::uint32_t bits) {
  out[0] = static_cast<unsigned char>(bits >> 16);
  out[1] = static_cast<unsigned char>(bits >> 8);
  out[2] = static_cast<unsigned char>(bits);
}

#if defined(__x86_64__)
// Whole blocks of 32 characters at a time, while every character of a block is in the alphabet
// (without "="), skipping line breaks between blocks: the characters consumed, whole quartets of
// the alphabet and the line breaks, so what follows is decoded as if they were not there; `out`
// moves past the bytes decoded. Writes 32 bytes for each 24 it decodes, which the room of
// base64DecodedCapacity allows. The lookup tables classify a character by its two nibbles and
// give the offset that turns it into its sextet.
__attribute__((target("avx2"))) std::size_t decodeBlocksAvx2(const unsigned char* in,
                                                             std::size_t size,
                                                             unsigned char*& out) {
  const __m256i lowNibbleClasses =
      _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B,
                       0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                       0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i highNibbleClasses =
      _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10,
                       0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10,
                       0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m256i offsets =
      _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4, -65,
                       -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i slash = _mm256_set1_epi8('/');
  const __m256i pairs = _mm256_set1_epi32(0x01400140);
  const __m256i quartets = _mm256_set1_epi32(0x00011000);
  const __m256i tripleBytes =
      _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4, 10,
                       9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i packLanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  std::size_t i = 0;
  while (i + 32 <= size) {
    const __m256i chars = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const __m256i high = _mm256_and_si256(_mm256_srli_epi32(chars, 4), nibble);
    const __m256i low = _mm256_and_si256(chars, nibble);
    const __m256i foreign = _mm256_and_si256(_mm256_shuffle_epi8(lowNibbleClasses, low),
                                             _mm256_shuffle_epi8(highNibbleClasses, high));
    if (!_mm256_testz_si256(foreign, foreign)) {
      // The line breaks of lines that are whole blocks long (64 characters, as they are sent)
      // come at the start of a block; anything else is left to the caller.
      if (in[i] != '\r' && in[i] != '\n') break;
      while (i < size && (in[i] == '\r' || in[i] == '\n')) ++i;
      continue;
    }
    // "/" shares its high nibble with "+" but not its offset.
    const __m256i offset =
        _mm256_shuffle_epi8(offsets, _mm256_add_epi8(_mm256_cmpeq_epi8(chars, slash), high));
    const __m256i sextets = _mm256_add_epi8(chars, offset);
    const __m256i bits = _mm256_madd_epi16(_mm256_maddubs_epi16(sextets, pairs), quartets);
    const __m256i bytes =
        _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(bits, tripleBytes), packLanes);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
    i += 32;
    out += 24;
  }
  return i;
}
#endif

std::size_t decodeBlocksNone(const unsigned char*, std::size_t, unsigned char*&) {
  return 0;
}

using BlockDecoder = std::size_t (*)(const unsigned char*, std::size_t, unsigned char*&);

// Chosen once by what the processor can do.
BlockDecoder blockDecoder() {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) return decodeBlocksAvx2;
#endif
  return decodeBlocksNone;
}

// Characters that stay as they are in a URL query.
constexpr std::array<bool, 256> kQueryAllowed = [] {
  std::array<bool, 256> allowed{};
  for (int c = 'A'; c <= 'Z'; ++c) allowed[c] = true;
  for (int c = 'a'; c <= 'z'; ++c) allowed[c] = true;
  for (int c = '0'; c <= '9'; ++c) allowed[c] = true;
  for (unsigned char c : std::string_view("-._~!$&'()*+,;=:@/?")) allowed[c] = true;
  return allowed;
}();

}  // namespace

std::optional<Data> aesEncryptWithKey(ByteView input, std::string_view key, unsigned keyLength) {
  return aesCrypt(input, key, keyLength, true);
}

std::optional<Data> aesDecryptWithKey(ByteView input, std::string_view key, unsigned keyLength) {
  return aesCrypt(input, key, keyLength, false);
}

std::optional<std::size_t> aes128DecryptInPlace(std::span<std::uint8_t> bytes,
                                                std::string_view key) {
  const EVP_CIPHER* cipher = ecbCipher(16);
  if (!cipher || bytes.size() > static_cast<std::size_t>(INT_MAX) - 32) return std::nullopt;
  return decipherInPlace(cipher, key, 16, bytes);
}

std::string md5Digest(std::string_view bytes) {
  // One digest context per thread: a fresh one costs more than hashing a short text.
  struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  thread_local const std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
  std::string digest(16, '\0');
  unsigned int length = 0;
  if (context && EVP_DigestInit_ex(context.get(), md5(), nullptr) == 1 &&
      EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) == 1 &&
      EVP_DigestFinal_ex(context.get(), reinterpret_cast<unsigned char*>(digest.data()), &length) ==
          1)
    return digest;
  // Without a context of its own: the one-shot call.
  EVP_Digest(bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(digest.data()), &length,
             md5(), nullptr);
  return digest;
}

void prepareCrypto() {
  md5();
  ecbCipher(16);
}

std::string hexDigits(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * bytes.size());
  for (unsigned char byte : bytes) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xF];
  }
  return hex;
}

std::string base64EncodeLines(std::string_view bytes, std::string_view lineBreak) {
  constexpr std::size_t kLineChars = 64;
  constexpr std::size_t kLineBytes = kLineChars / 4 * 3;
  const std::size_t chars = (bytes.size() + 2) / 3 * 4;
  const std::size_t breaks = chars == 0 ? 0 : (chars - 1) / kLineChars;
  std::string out(chars + lineBreak.size() * breaks, '\0');
  char* o = out.data();
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  auto putQuartet = [&o](std::uint32_t triple) {
    std::memcpy(o, kBase64Pairs[triple >> 12].data(), 2);
    std::memcpy(o + 2, kBase64Pairs[triple & 0xFFF].data(), 2);
    o += 4;
  };
  auto putBreak = [&o, lineBreak] {
    std::copy(lineBreak.begin(), lineBreak.end(), o);
    o += lineBreak.size();
  };
  const std::size_t whole = bytes.size() / 3 * 3;
  std::size_t i = 0;
  while (i < whole) {
    if (i != 0) putBreak();
    for (const std::size_t lineEnd = std::min(i + kLineBytes, whole); i < lineEnd; i += 3)
      putQuartet(std::uint32_t{in[i]} << 16 | std::uint32_t{in[i + 1]} << 8 | in[i + 2]);
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    // The last quartet begins a line of its own when the whole ones filled the last line.
    if (i != 0 && i % kLineBytes == 0) putBreak();
    putQuartet(std::uint32_t{in[i]} << 16 | (rest == 2 ? std::uint32_t{in[i + 1]} << 8 : 0));
    o[-1] = '=';
    if (rest == 1) o[-2] = '=';
  }
  return out;
}

std::optional<std::size_t> base64DecodeLenientInto(std::string_view text, std::uint8_t* out) {
  static const BlockDecoder decodeBlocks = blockDecoder();
  unsigned char* o = out;
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = 0;
  std::uint32_t quad = 0;  // sextets gathered so far, in the low bits
  int gathered = 0;        // how many of the current quartet
  while (i < size) {
    // Fast paths between foreign characters: sixteen, then four characters at a time.
    if (gathered == 0) {
      i += decodeBlocks(in + i, size - i, o);
      for (; i + 16 <= size; i += 16, o += 12) {
        const std::uint32_t a = quartetBits(in + i), b = quartetBits(in + i + 4),
                            c = quartetBits(in + i + 8), d = quartetBits(in + i + 12);
        if ((a | b | c | d) & kNotSextet) break;
        putTriple(o, a);
        putTriple(o + 3, b);
        putTriple(o + 6, c);
        putTriple(o + 9, d);
      }
      for (; i + 4 <= size; i += 4, o += 3) {
        const std::uint32_t bits = quartetBits(in + i);
        if (bits & kNotSextet) break;
        putTriple(o, bits);
      }
      if (i == size) break;
    }
    const std::uint8_t value = kBase64Values[in[i++]];
    if (value == kSkip) continue;
    if (value == kPad) {
      // Padding ends the text: "xx==" or "xxx=", and only skipped characters may follow.
      if (gathered < 2) return std::nullopt;
      int pads = 1;
      for (; i < size; ++i) {
        const std::uint8_t next = kBase64Values[in[i]];
        if (next == kSkip) continue;
        if (next != kPad || gathered + pads == 4) return std::nullopt;
        ++pads;
      }
      if (gathered + pads != 4) return std::nullopt;
      *o++ = static_cast<unsigned char>(quad >> (gathered == 2 ? 4 : 10));
      if (gathered == 3) *o++ = static_cast<unsigned char>(quad >> 2);
      gathered = 0;
      break;
    }
    quad = quad << 6 | value;
    if (++gathered == 4) {
      putTriple(o, quad);
      o += 3;
      gathered = 0;
      quad = 0;
    }
  }
  if (gathered != 0) return std::nullopt;
  return static_cast<std::size_t>(o - out);
}

std::optional<std::string> base64DecodeLenient(std::string_view text) {
  std::string out(base64DecodedCapacity(text.size()), '\0');
  std::optional<std::size_t> decoded =
      base64DecodeLenientInto(text, reinterpret_cast<std::uint8_t*>(out.data()));
  if (!decoded) return std::nullopt;
  out.resize(*decoded);
  return out;
}

std::string percentEncodeQuery(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::size_t escaped = 0;
  for (unsigned char c : text) escaped += !kQueryAllowed[c];
  std::string out(text.size() + 2 * escaped, '\0');
  char* o = out.data();
  for (unsigned char c : text) {
    if (kQueryAllowed[c]) {
      *o++ = static_cast<char>(c);
    } else {
      o[0] = '%';
      o[1] = kHex[c >> 4];
      o[2] = kHex[c & 15];
      o += 3;
    }
  }
  return out;
}

}  // namespace vantrel
