/*
 * Checks the AES, MD5, base64 and percent-encoding functions against published vectors, by round
 * trips and with broken input. The ciphers and the base64 decoder report a refusal as an empty
 * optional, which the tests keep apart from an empty result. AES runs in ECB mode with padding
 * that always adds 1 to 16 bytes, and most of the expected sizes and refusals follow from that.
 * Hex helpers turn the vectors into bytes and results into readable text.
 */
#include "platform/crypto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel {
namespace {

// Takes two digits at a time, so "2b7e" gives the bytes 0x2b and 0x7e. An odd digit at the end is
// dropped, and stoi throws when a pair does not begin with a number.
std::string fromHex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return bytes;
}

std::string toHex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  // The unsigned type matters: 0xfb must give the indexes 15 and 11, "fb", while as a signed char
  // it would be negative and its shifted value would index before the table.
  for (unsigned char c : bytes) {
    hex.push_back(kHex[c >> 4]);
    hex.push_back(kHex[c & 15]);
  }
  return hex;
}

// Turns a refusal into visible text, so that a comparison with the expected bytes fails with a
// message instead of reading an empty optional.
std::string text(const std::optional<Data>& data) {
  return data ? std::string(textOf(*data)) : std::string("<nothing>");
}

TEST(AesTest, KnownAnswersOfTheFirstBlockAndFullPaddingBlock) {
  struct Case {
    const char* name;
    const char* key;
    const char* plain;
    const char* cipher;
  };
  // The published vectors cover single blocks without padding, so only the first 16 bytes of each
  // result are compared with them. The key's own length picks the variant: 16, 24 or 32 bytes for
  // AES-128, AES-192 or AES-256.
  const Case cases[] = {
      {"FIPS-197 C.1", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
       "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"SP 800-38A F.1.1 block 1", "2b7e151628aed2a6abf7158809cf4f3c",
       "6bc1bee22e409f96e93d7e117393172a", "3ad77bb40d7a3660a89ecaf32466ef97"},
      {"SP 800-38A F.1.1 block 4", "2b7e151628aed2a6abf7158809cf4f3c",
       "f69f2445df4f9b17ad2b417be66c3710", "7b0c785e27e8ad3f8223207104725dd4"},
      {"FIPS-197 C.2 (AES-192)", "000102030405060708090a0b0c0d0e0f1011121314151617",
       "00112233445566778899aabbccddeeff", "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"FIPS-197 C.3 (AES-256)", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
       "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
  };
  for (const Case& c : cases) {
    const std::string key = fromHex(c.key);
    const auto keyLength = static_cast<unsigned>(key.size());
    std::optional<Data> cipher = aesEncryptWithKey(bytesOf(fromHex(c.plain)), key, keyLength);
    ASSERT_TRUE(cipher) << c.name;
    // A whole block of input gets a whole block of padding.
    ASSERT_EQ(cipher->size(), 32u) << c.name;
    EXPECT_EQ(toHex(textOf(*cipher).substr(0, 16)), c.cipher) << c.name;
    // The padding block is the sixteen bytes 0x10, enciphered on their own (ECB).
    std::optional<Data> padding =
        aesEncryptWithKey(bytesOf(std::string(16, '\x10')), key, keyLength);
    ASSERT_TRUE(padding) << c.name;
    EXPECT_EQ(textOf(*cipher).substr(16), textOf(*padding).substr(0, 16)) << c.name;
    EXPECT_EQ(toHex(text(aesDecryptWithKey(*cipher, key, keyLength))), c.plain) << c.name;
  }
}

TEST(AesTest, CipherTextLengthsAndRoundTrip) {
  const std::string key = "0123456789abcdef";
  struct Case {
    std::size_t plain;
    std::size_t cipher;
  };
  // The cipher text is (n / 16 + 1) * 16 bytes long, with whole-number division: 15 bytes give 16,
  // 16 give 32, and 250 give 256. The padding is there even when the input already fills its
  // blocks, as 256 giving 272 shows.
  for (Case c :
       {Case{1, 16}, Case{15, 16}, Case{16, 32}, Case{17, 32}, Case{250, 256}, Case{256, 272}}) {
    std::string plain(c.plain, '\0');
    // The bytes vary with their position and include zeros, so blocks that were swapped or text
    // cut at a NUL would show.
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>(i * 7);
    std::optional<Data> cipher = aes128EncryptWithKey(bytesOf(plain), key);
    ASSERT_TRUE(cipher) << c.plain;
    EXPECT_EQ(cipher->size(), c.cipher) << c.plain;
    EXPECT_EQ(text(aes128DecryptWithKey(*cipher, key)), plain) << c.plain;
  }
}

TEST(AesTest, KeyMaterialIsFilledUpWithZerosOrCut) {
  const std::string plain = "the same plain text";
  auto cipherUnder = [&](std::string_view key) {
    return text(aes128EncryptWithKey(bytesOf(plain), key));
  };
  // The explicit length of 16 is needed because the literal contains NULs; without it the view
  // would end after "short" and the test would compare a key with itself.
  EXPECT_EQ(cipherUnder("short"), cipherUnder(std::string_view("short\0\0\0\0\0\0\0\0\0\0\0", 16)));
  // A key of 19 characters is cut to its first 16. The next check changes the sixteenth character,
  // which shows that the cut does not come earlier.
  EXPECT_EQ(cipherUnder("0123456789abcdefXYZ"), cipherUnder("0123456789abcdef"));
  EXPECT_NE(cipherUnder("0123456789abcdeX"), cipherUnder("0123456789abcdef"));
  // The same key made by the other key-length entry points.
  EXPECT_EQ(text(aesEncryptWithKey(bytesOf(plain), "k", 16)), cipherUnder("k"));
}

TEST(AesTest, NothingForEmptyInputBadKeyLengthOrDamagedCipherText) {
  const std::string key = "0123456789abcdef";
  // Empty input is refused in both directions, although padding alone could have made a block of
  // it. The length 17 is refused because AES knows only 16, 24 and 32.
  EXPECT_FALSE(aes128EncryptWithKey(Data{}, key));
  EXPECT_FALSE(aes128DecryptWithKey(Data{}, key));
  EXPECT_FALSE(aesEncryptWithKey(bytesOf("x"), key, 17));

  // This text is exactly 16 bytes long, so the cipher text has two blocks and the second holds
  // nothing but padding.
  std::optional<Data> cipher = aes128EncryptWithKey(bytesOf("{\"success\":true}"), key);
  ASSERT_TRUE(cipher);
  // Another key shows only in the padding it produces. Roughly one wrong key in 256 yields a last
  // byte of 1, which is valid padding, so different keys or texts here could decipher to garbage
  // without being refused.
  EXPECT_FALSE(aes128DecryptWithKey(*cipher, "fedcba9876543210")) << "another key";
  EXPECT_FALSE(aes128DecryptWithKey(ByteView(*cipher).first(cipher->size() - 1), key))
      << "not whole blocks";
  Data damaged = *cipher;
  // Changing one bit or more of a cipher block scrambles that whole block when it is deciphered,
  // so the padding no longer fits. In ECB the first block is not affected.
  damaged.back() ^= 0x5A;
  EXPECT_FALSE(aes128DecryptWithKey(damaged, key)) << "damaged padding block";
}

TEST(Md5Test, KnownDigests) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
  };
  for (const auto& [input, digest] : cases) {
    // The digest is 16 raw bytes, not hex text, and may contain NULs, hence the size check and
    // toHex.
    std::string raw = md5Digest(input);
    EXPECT_EQ(raw.size(), 16u) << input;
    EXPECT_EQ(toHex(raw), digest) << input;
  }
}

TEST(Base64Test, EncodesTheRfcVectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : cases) {
    // These texts stay far below 64 characters, so the encoder that breaks lines adds no break and
    // its output equals the plain RFC form.
    EXPECT_EQ(base64EncodeLines(std::string_view(plain)), encoded) << plain;
    EXPECT_EQ(base64DecodeLenient(encoded), std::optional<std::string>(plain)) << plain;
  }
}

TEST(Base64Test, BreaksLinesAfterEvery64CharactersButNotAtTheEnd) {
  struct Case {
    std::size_t bytes;
    std::vector<std::size_t> lineLengths;
  };
  // Three bytes become four characters, so 48 bytes fill one line exactly and 49 start a second
  // one with a single quartet. 256 bytes take 86 quartets, or 344 characters: five lines of 64 and
  // one of 24.
  for (const Case& c : {Case{48, {64}}, Case{49, {64, 4}}, Case{96, {64, 64}},
                        Case{256, {64, 64, 64, 64, 64, 24}}}) {
    std::string bytes(c.bytes, '\xfb');  // "+/" heavy
    std::string encoded = base64EncodeLines(std::string_view(bytes));
    std::vector<std::size_t> lengths;
    // Splits at each CRLF and records the last piece too, so a break at the very end would show up
    // as an extra length of 0.
    for (std::size_t from = 0;;) {
      std::size_t end = encoded.find("\r\n", from);
      lengths.push_back((end == std::string::npos ? encoded.size() : end) - from);
      if (end == std::string::npos) break;
      from = end + 2;
    }
    EXPECT_EQ(lengths, c.lineLengths) << c.bytes;
    // Looks for either character on its own, so a lone CR or LF ahead of the first full line would
    // be caught as well.
    EXPECT_EQ(encoded.find_first_of("\r\n"), c.lineLengths.size() > 1 ? 64u : std::string::npos);
    EXPECT_EQ(base64DecodeLenient(encoded), std::optional<std::string>(bytes)) << c.bytes;
  }
}

TEST(Base64Test, DecodingSkipsForeignCharactersAndRejectsBrokenText) {
  struct Case {
    const char* name;
    std::string_view input;
    std::optional<std::string> decoded;
  };
  // Foreign characters are dropped before the quartets are counted, so they may even stand between
  // two pads. An input with nothing left decodes to an empty string, while missing, surplus or
  // misplaced padding gives nullopt. The NUL case needs its explicit length, and the literal with
  // high bytes is split because "9" would otherwise be read as part of the hex escape before it.
  const Case cases[] = {
      {"line breaks", "Zm9v\r\nYmFy", "foobar"},
      {"junk inside a long run", "Zm9vYmFyZm*9vYmFyZm9vYmFyZm9vYmFy", "foobarfoobarfoobarfoobar"},
      {"junk splitting quartets", "Zm9vY\nmFyZm9vYmFyZm9vYmFyZ\nm9vYmFy",
       "foobarfoobarfoobarfoobar"},
      {"blanks and junk everywhere", " Z-m*9\tv.Y\nm#F y ", "foobar"},
      {"a blank between the pads", "Zg= =", "f"},
      {"trailing line break after padding", "Zm8=\r\n", "fo"},
      {"nul bytes are skipped", std::string_view("Zm\09v", 5), "foo"},
      {"high bytes are skipped",
       "Zm\xc3\xa9"
       "9v",
       "foo"},
      {"nothing of the alphabet", "\r\n *", ""},
      {"empty", "", ""},
      {"unpadded", "Zg", std::nullopt},
      {"half padded", "Zg=", std::nullopt},
      {"padding inside", "Zg==Zm9v", std::nullopt},
      {"padding inside a long run", "Zm9vYmFyZm9vYmFyZg==Zm9vYmFyZm9vYmFy", std::nullopt},
      {"padding after a whole quartet", "Zm9v=", std::nullopt},
      {"three pads", "Z===", std::nullopt},
      {"lone fifth character", "Zm9vY", std::nullopt},
      {"only padding", "==", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(base64DecodeLenient(c.input), c.decoded) << c.name;
}

TEST(Base64Test, RoundTripsEveryLengthAndByte) {
  std::string bytes;
  // The check comes before the push, so the lengths run from 0 to 299. As 131 is odd, i * 131 + 7
  // takes all 256 byte values within the first 256 steps.
  for (int i = 0; i < 300; ++i) {
    EXPECT_EQ(base64DecodeLenient(base64EncodeLines(std::string_view(bytes))),
              std::optional<std::string>(bytes))
        << bytes.size();
    bytes.push_back(static_cast<char>(i * 131 + 7));
  }
}

// Every byte value at every position of a text several times the decoder's widest block: a
// character of the alphabet changes what is decoded, "=" inside the text breaks it, and any other
// byte is skipped wherever it stands.
TEST(Base64Test, EveryByteAtEveryPositionOfAWholeText) {
  std::string bytes;
  // 120 is divisible by 3, so the text is 160 characters without padding. The branches below
  // depend on this: any replaced character still leaves whole quartets, and any "=" is one too
  // many.
  for (int i = 0; i < 120; ++i) bytes.push_back(static_cast<char>(i * 97 + 3));
  std::string clean = base64EncodeLines(std::string_view(bytes));
  // Without the line breaks each position in the text is a character of the alphabet.
  std::erase(clean, '\r');
  std::erase(clean, '\n');
  const std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Runs one step past the last character, where a byte can still be inserted but nothing can be
  // replaced; the alphabet branch skips that position.
  for (std::size_t position = 0; position <= clean.size(); ++position) {
    for (int byte = 0; byte < 256; ++byte) {
      const char c = static_cast<char>(byte);
      std::string text = clean;
      if (alphabet.find(c) != std::string_view::npos) {
        if (position == clean.size()) continue;
        text[position] = c;
        const std::optional<std::string> decoded = base64DecodeLenient(text);
        ASSERT_TRUE(decoded) << position << " " << byte;
        // With no padding there are no spare bits, so each text stands for exactly one run of
        // bytes. Encoding the result again must therefore give the changed text back.
        std::string again = base64EncodeLines(std::string_view(*decoded));
        std::erase(again, '\r');
        std::erase(again, '\n');
        ASSERT_EQ(again, text) << position << " " << byte;
      } else if (c == '=') {
        // This includes the position after the last character, since padding after a whole quartet
        // is refused too.
        text.insert(position, 1, c);
        ASSERT_EQ(base64DecodeLenient(text), std::nullopt) << position;
      } else {
        text.insert(position, 1, c);
        ASSERT_EQ(base64DecodeLenient(text), std::optional<std::string>(bytes))
            << position << " " << byte;
      }
    }
  }
}

// Deciphering in place gives what deciphering into a new buffer gives, refusals included.
TEST(AesTest, DecipheringInPlaceGivesWhatDecipheringGives) {
  const std::string key = "0123456789abcdef";
  std::vector<Data> inputs;
  // Inputs 0 to 5 are valid. After them come 6 with a damaged last byte, 7 cut to 15 bytes, 8
  // empty and 9 made under another key; a failure prints this index.
  for (std::size_t length : {1, 15, 16, 17, 250, 256}) {
    const std::string plain(length, 'p');
    inputs.push_back(*aes128EncryptWithKey(bytesOf(plain), key));
  }
  Data damaged = inputs.back();
  damaged.back() ^= 0x5A;
  inputs.push_back(damaged);
  inputs.push_back(Data(inputs.front().begin(), inputs.front().end() - 1));
  inputs.push_back(Data());
  inputs.push_back(*aes128EncryptWithKey(bytesOf("under another key"), "fedcba9876543210"));
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const std::optional<Data> expected = aes128DecryptWithKey(inputs[i], key);
    // A copy, because deciphering in place overwrites its buffer.
    Data buffer = inputs[i];
    const std::optional<std::size_t> length = aes128DecryptInPlace(buffer, key);
    ASSERT_EQ(length.has_value(), expected.has_value()) << i;
    if (length) {
      // The returned length counts the plain bytes at the front of the buffer. What follows them
      // is left over from the padding and is not compared, nor is the buffer after a refusal.
      EXPECT_EQ(Data(buffer.begin(), buffer.begin() + *length), *expected) << i;
    }
  }
}

TEST(PercentEncodeQueryTest, KeepsTheQueryCharactersAndEscapesTheRest) {
  // Separators such as "&", "=" and "+" stay as they are, so this suits a whole query and would
  // not protect them inside a single value. "%" becomes "%25", so text that is already encoded
  // gets encoded again. Each byte of a UTF-8 character is escaped on its own, with upper-case
  // digits.
  const std::pair<std::string_view, const char*> cases[] = {
      {"AZaz09-._~!$&'()*+,;=:@/?", "AZaz09-._~!$&'()*+,;=:@/?"},
      {"ab+/=\r\ncd", "ab+/=%0D%0Acd"},
      {" %#[]\"<>\\^`{|}", "%20%25%23%5B%5D%22%3C%3E%5C%5E%60%7B%7C%7D"},
      {std::string_view("\0\x7f", 2), "%00%7F"},
      {"\xc3\xa9", "%C3%A9"},
      {"", ""},
  };
  for (const auto& [plain, encoded] : cases)
    EXPECT_EQ(percentEncodeQuery(plain), encoded) << encoded;
}

}  // namespace
}  // namespace vantrel
