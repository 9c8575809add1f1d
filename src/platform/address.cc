/*
 * Takes address texts apart by scanning them, without a full parse. The scheme check comes first
 * in both other functions, so a text without a valid scheme has no host and is no address.
 */
#include "platform/address.h"

#include <cctype>

namespace vantrel {

namespace {

char lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

}  // namespace

std::string schemeOfAddress(std::string_view address) {
  const std::size_t colon = address.find(':');
  if (colon == std::string_view::npos || colon == 0 ||
      !std::isalpha(static_cast<unsigned char>(address[0])))
    return "";
  std::string scheme(address.substr(0, colon));
  for (char& c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return "";
    c = lower(c);
  }
  return scheme;
}

std::string hostOfAddress(std::string_view address) {
  const std::string scheme = schemeOfAddress(address);
  if (scheme.empty()) return "";
  // Lowercasing keeps the length, so the scheme's size plus one for the colon is the offset of the
  // rest in the original text.
  std::string_view rest = address.substr(scheme.size() + 1);
  if (!rest.starts_with("//")) return "";
  rest.remove_prefix(2);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos)
    rest.remove_prefix(at + 1);
  if (rest.starts_with("[")) {
    // A bracketed host keeps its brackets and the colons inside them. Without a closing bracket,
    // npos + 1 wraps to 0 and the host is empty.
    rest = rest.substr(0, rest.find(']') + 1);
  } else if (const std::size_t colon = rest.find(':'); colon != std::string_view::npos) {
    rest = rest.substr(0, colon);
  }
  std::string host(rest);
  for (char& c : host) c = lower(c);
  return host;
}

bool isAddress(std::string_view address) {
  if (schemeOfAddress(address).empty()) return false;
  constexpr std::string_view disallowed = " \"<>\\^`{|}";
  for (std::size_t i = 0; i < address.size(); ++i) {
    const auto c = static_cast<unsigned char>(address[i]);
    if (c <= 0x20 || c >= 0x7f || disallowed.find(static_cast<char>(c)) != std::string_view::npos)
      return false;
    if (c == '%' &&
        (i + 2 >= address.size() || !std::isxdigit(static_cast<unsigned char>(address[i + 1])) ||
         !std::isxdigit(static_cast<unsigned char>(address[i + 2]))))
      return false;
  }
  return true;
}

}  // namespace vantrel
