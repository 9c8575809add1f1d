/*
 * Pins down how an address text is split into scheme and host, and which texts count as an address
 * at all. The three functions are checked on the same table, because their answers may differ: a
 * text that is no address can still give a scheme and a host.
 */
#include "platform/address.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// Scheme and host come back in lower case, without user, password or port, while an IPv6 host
// keeps its brackets. "%20" is a complete escape, but the lone "%" after 100 is not, so that text
// is refused.
TEST(AddressTest, SchemeHostAndWhetherTheTextIsAnAddress) {
  const struct {
    const char* text;
    const char* scheme;
    const char* host;
    bool address;
  } cases[] = {
      {"https://Example.TEST/path?q=1", "https", "example.test", true},
      {"http://user:pw@store.test:8080/app/id1", "http", "store.test", true},
      {"https://[::1]:8443/adc/", "https", "[::1]", true},
      {"itms-apps://store.test/WebObjects?id=1&x=a+b", "itms-apps", "store.test", true},
      {"App-Prefs:root=SAFARI", "app-prefs", "", true},
      {"mailto:help@vantrel.test?subject=Hi%20there", "mailto", "", true},
      {"mailto:help@vantrel.test?subject=100%", "mailto", "", false},
      {"https://example.test/a b", "https", "example.test", false},
      {"https://example.test/{x}", "https", "example.test", false},
      {"https://example.test/\xC3\xA9", "https", "example.test", false},
      {"1http://example.test", "", "", false},
      {"://example.test", "", "", false},
      {"no scheme", "", "", false},
      {"", "", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(schemeOfAddress(c.text), c.scheme) << c.text;
    EXPECT_EQ(hostOfAddress(c.text), c.host) << c.text;
    EXPECT_EQ(isAddress(c.text), c.address) << c.text;
  }
}

}  // namespace
}  // namespace vantrel
