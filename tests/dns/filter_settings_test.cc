/*
 * Checks how environment variables and the text of resolv.conf turn into the filter's options. The
 * first tests take the pieces alone: the upstream setting, the nameserver lines, and the test for
 * an upstream that is the filter itself. The later ones pass an environment and a resolv.conf text
 * to filterOptionsFrom, where these pieces meet defaults and overrides. A refusal is an empty
 * result together with a message in `error`.
 */
#include "platform/host/dns/filter_settings.h"

#include <gtest/gtest.h>

#include "host/host_test_util.h"

namespace vantrel {
namespace {

using testing::environmentOf;

std::vector<std::string> textsOf(const std::vector<Upstream>& upstreams) {
  std::vector<std::string> texts;
  for (const Upstream& upstream : upstreams) texts.push_back(upstream.text());
  return texts;
}

TEST(UpstreamSetting, ReadsAddressesAndPorts) {
  std::string error;
  const auto upstreams =
      parseUpstreamSetting("127.0.0.1:5300, 192.0.2.7,[::1]:53,[2001:db8::2]", error);
  ASSERT_TRUE(upstreams) << error;
  EXPECT_EQ(textsOf(*upstreams), (std::vector<std::string>{"127.0.0.1:5300", "192.0.2.7:53",
                                                           "[::1]:53", "[2001:db8::2]:53"}));
}

TEST(UpstreamSetting, RefusesWhatIsNotAnAddressAndPort) {
  for (const char* setting :
       {"", ",", "127.0.0.1:5300,", "localhost:53", "127.0.0.1:0", "127.0.0.1:65536",
        "127.0.0.1:53x", "::1:53", "[::1", "[::1]x", "[127.0.0.1]:53", "300.1.1.1"}) {
    // Declared anew for each case, so a message left by the case before cannot satisfy the check.
    std::string error;
    EXPECT_FALSE(parseUpstreamSetting(setting, error)) << setting;
    EXPECT_FALSE(error.empty()) << setting;
  }
}

// Unlike the setting, this text is read leniently: unusable lines are skipped and the others still
// count. Here "nameservers", the address with a zone and the host name drop out, while a tab, a
// trailing comment, leading blanks and a carriage return do no harm.
TEST(ResolvConf, TakesTheNumericNameserversInOrder) {
  const char* text =
      "# comment\n"
      "search example.com\n"
      "nameserver 10.0.0.1\n"
      "nameserver\t192.0.2.9  # second\n"
      "nameservers 10.9.9.9\n"
      "nameserver fe80::1%eth0\n"
      "nameserver dns.example\n"
      "  nameserver 2001:db8::53\r\n"
      "options ndots:2\n";
  EXPECT_EQ(textsOf(resolvConfUpstreams(text)),
            (std::vector<std::string>{"10.0.0.1:53", "192.0.2.9:53", "[2001:db8::53]:53"}));
}

TEST(FilterItself, IsTheLoopbackAddressOnTheFiltersPort) {
  struct Case {
    const char* upstream;
    bool itself;
  } cases[] = {
      {"127.0.0.1:5354", true},  {"0.0.0.0:5354", true},    {"[::ffff:127.0.0.1]:5354", true},
      {"127.0.0.1:5355", false}, {"127.0.0.2:5354", false}, {"[::1]:5354", false},
      {"192.0.2.1:5354", false},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto upstreams = parseUpstreamSetting(c.upstream, error);
    ASSERT_TRUE(upstreams) << c.upstream;
    EXPECT_EQ(isFilterItself(upstreams->front(), 5354), c.itself) << c.upstream;
  }
}

TEST(FilterSettings, DefaultsAndOverrides) {
  std::string error;
  auto defaults = filterOptionsFrom(environmentOf({}), "nameserver 10.0.0.1\n", error);
  ASSERT_TRUE(defaults) << error;
  EXPECT_EQ(defaults->port, 5354);
  EXPECT_EQ(defaults->blockAnswer, BlockAnswer::NxDomain);
  EXPECT_EQ(textsOf(defaults->upstreams), (std::vector<std::string>{"10.0.0.1:53"}));

  auto set = filterOptionsFrom(environmentOf({{"VANTREL_DNS_PORT", "53"},
                                              {"VANTREL_DNS_BLOCK_ANSWER", "zero"},
                                              {"VANTREL_DNS_UPSTREAM", "127.0.0.1:5300"},
                                              {"VANTREL_DNS_UPSTREAM_TIMEOUT", "0.5"}}),
                               "nameserver 10.0.0.1\n", error);
  ASSERT_TRUE(set) << error;
  EXPECT_EQ(set->port, 53);
  EXPECT_EQ(set->blockAnswer, BlockAnswer::Zero);
  EXPECT_EQ(textsOf(set->upstreams), (std::vector<std::string>{"127.0.0.1:5300"}));
  // 0.5 has an exact binary form, so comparing for equality is sound.
  EXPECT_EQ(set->upstreamTimeoutSeconds, 0.5);
}

TEST(FilterSettings, TheSystemsResolversWithoutTheFilterItself) {
  std::string error;
  auto options = filterOptionsFrom(environmentOf({{"VANTREL_DNS_PORT", "53"}}),
                                   "nameserver 127.0.0.1\nnameserver 10.0.0.1\n", error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(textsOf(options->upstreams), (std::vector<std::string>{"10.0.0.1:53"}));
}

TEST(FilterSettings, RefusesMalformedSettingsAndItselfAsUpstream) {
  struct Case {
    std::map<std::string, std::string> variables;
    const char* resolvConf;
    const char* reason;
  } cases[] = {
      {{{"VANTREL_DNS_PORT", "65536"}}, "nameserver 10.0.0.1", "VANTREL_DNS_PORT"},
      {{{"VANTREL_DNS_PORT", "-1"}}, "nameserver 10.0.0.1", "VANTREL_DNS_PORT"},
      {{{"VANTREL_DNS_PORT", "53a"}}, "nameserver 10.0.0.1", "VANTREL_DNS_PORT"},
      {{{"VANTREL_DNS_BLOCK_ANSWER", "refused"}},
       "nameserver 10.0.0.1",
       "VANTREL_DNS_BLOCK_ANSWER"},
      {{{"VANTREL_DNS_UPSTREAM_TIMEOUT", "0"}},
       "nameserver 10.0.0.1",
       "VANTREL_DNS_UPSTREAM_TIMEOUT"},
      {{{"VANTREL_DNS_UPSTREAM", "resolver.example:53"}}, "", "VANTREL_DNS_UPSTREAM"},
      {{{"VANTREL_DNS_UPSTREAM", "10.0.0.1:53,127.0.0.1:5354"}}, "", "the filter itself"},
      {{{"VANTREL_DNS_PORT", "53"}}, "nameserver 127.0.0.1\n", "no upstream"},
      {{}, "", "no upstream"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(filterOptionsFrom(environmentOf(c.variables), c.resolvConf, error)) << c.reason;
    // The message must name the cause, so a case refused for a different reason does not pass.
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace vantrel
