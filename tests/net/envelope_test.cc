/*
 * Holds the text that encodeKeyParameter makes of request parameters to fixed results: one table
 * of parameters has to give literal strings, the other has to give nothing. Both use the same
 * 16-byte key and share no state. The strings are what the server receives, so a mismatch means
 * that the encoder changed, not that the strings need renewing.
 */
#include "net/envelope.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel {
namespace {

// The exact "key" parameters of a few requests, as the server has always received them: any
// change to the JSON text, the cipher, the lines or the escaping shows here.
TEST(KeyParameterTest, KnownParametersGiveKnownText) {
  struct Case {
    const char* name;
    Value parameters;
    const char* key;
  };
  // The first row's 256 + 24 Base64 characters hold 208 bytes: its JSON takes 197 with one member
  // per line, padded to 13 blocks of 16, where the compact text of 168 would fill 11. Members go
  // in key order, so the first two rows agree up to the value of app_ver and share two whole
  // blocks, seen as 42 equal characters.
  const Case cases[] = {
      {"a request's seven members",
       Value(Dictionary{{"app_name", Value("Vantrel Pro")},
                        {"uid", Value("0123456789abcdef0123456789abcdef01234567")},
                        {"model", Value("iPhone 7")},
                        {"language", Value("zh-Hans-CN")},
                        {"app_ver", Value("1.2")},
                        {"ver", Value(3)},
                        {"sign", Value("5d41402abc4b2a76")}}),
       "hmZsZtGdx8dHjbRzUPeY6mleLlPhd9RTaY/BFGhI1ZLOoaniB26G3ZxvDXWTBAM0%0D%0A"
       "poNCbmFmit57HZYOTFTK4nkEO1WhXi1pGnmypJyCb7XfEjc6jtfSNfVIk8rBOtzb%0D%0A"
       "e/YL3cW/otyXzk49P62nw8TMKLd34l0CMu/0SPTpDY8au930qtdmZLvM8ZUffbrh%0D%0A"
       "QG0un1jxJrdCe8s787dKdUBtLp9Y8Sa3QnvLO/O3SnXM4Wm6Kxf0l15mj2mJELtJ%0D%0A"
       "5MhgNxaSJkUpoyFvi2OHFA=="},
      {"text beyond ASCII, escapes, an empty version",
       Value(Dictionary{{"app_name", Value("Vantrel Pro")},
                        {"uid", Value("\xC3\xA9t\xC3\xA9 \"quoted\" \\ tab\t")},
                        {"model", Value("iPad")},
                        {"language", Value("en")},
                        {"app_ver", Value("")},
                        {"ver", Value(-12)},
                        {"sign", Value("0000000000000000")}}),
       "hmZsZtGdx8dHjbRzUPeY6mleLlPhd9RTaY/BFGhI1ZKsNKw/74AmYwxUL/6s+wPA%0D%0A"
       "fqWMSZ1LoRwdziFGf5/kyodfE/5hXynOwSzyV8CH/FHNvaze07glO5Cd9W+w34pv%0D%0A"
       "OiTQGgIP5PjYaa/fTa+787wecrl2Tsj46PH7brascCGnhQ21VJ8GATV/rQa3lnVw%0D%0A"
       "3pWoLGaWYGjQlm7qdftIH9rSP5oauioSJR60XRl7cDc="},
      {"one short line", Value(Dictionary{{"a", Value(1)}}), "JODwso7KVlXhDE5YnNTk+A=="},
  };
  for (const Case& c : cases)
    EXPECT_EQ(encodeKeyParameter(c.parameters, "0123456789abcdef"),
              std::optional<std::string>(c.key))
        << c.name;
}

TEST(KeyParameterTest, NothingForParametersThatAreNotJson) {
  // C3 opens a two-byte sequence that 28 does not continue. The second row gives a bad key a good
  // value, so the key alone must stop it.
  const std::pair<const char*, Value> cases[] = {
      {"text that is not UTF-8", Value(Dictionary{{"uid", Value("\xC3\x28")}})},
      {"a key that is not UTF-8", Value(Dictionary{{"\xFF", Value(1)}})},
      {"data", Value(Dictionary{{"uid", Value(Data{1, 2})}})},
  };
  for (const auto& [name, parameters] : cases)
    EXPECT_EQ(encodeKeyParameter(parameters, "0123456789abcdef"), std::nullopt) << name;
}

}  // namespace
}  // namespace vantrel
