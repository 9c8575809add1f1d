/*
 * Turns the text of a fault option into a Fault by trying one form after another: the two fixed
 * words first, then the prefixed forms, which take what follows the prefix as a number, a text or
 * both. The first form that fits decides: a bad value after its prefix yields nothing at once,
 * with no later form tried.
 */
#include "fault.h"

#include <charconv>
#include <utility>

namespace vantrel::devserver {

namespace {

std::optional<std::string_view> after(std::string_view text, std::string_view prefix) {
  if (text.substr(0, prefix.size()) != prefix) return std::nullopt;
  return text.substr(prefix.size());
}

// The number that is the whole text.
template <typename Number>
std::optional<Number> parseNumber(std::string_view text) {
  Number number{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // from_chars skips no leading space and stops at the first character that does not fit, so
  // "404x" parses as 404 but leaves `end` short of the text's end and is refused.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

}  // namespace

std::optional<Fault> parseFault(std::string_view text) {
  Fault fault;
  if (text == "empty-body") {
    fault.kind = Fault::Kind::EmptyBody;
    return fault;
  }
  if (text == "wrong-key") {
    fault.kind = Fault::Kind::WrongKey;
    return fault;
  }
  if (std::optional<std::string_view> code = after(text, "status:")) {
    std::optional<int> status = parseNumber<int>(*code);
    if (!status || *status < 100 || *status > 599) return std::nullopt;
    fault.kind = Fault::Kind::Status;
    fault.status = *status;
    return fault;
  }
  if (std::optional<std::string_view> plain = after(text, "plain:")) {
    if (plain->empty()) return std::nullopt;
    fault.kind = Fault::Kind::Plain;
    fault.text = std::string(*plain);
    return fault;
  }
  for (auto [prefix, kind] :
       {std::pair{"delay:", Fault::Kind::Delay}, std::pair{"trickle:", Fault::Kind::Trickle}}) {
    if (std::optional<std::string_view> duration = after(text, prefix)) {
      std::optional<double> seconds = parseNumber<double>(*duration);
      // Written as !(>= 0) so that "nan", which from_chars accepts for a double, is refused too.
      if (!seconds || !(*seconds >= 0) || *seconds > 3600) return std::nullopt;
      fault.kind = kind;
      fault.seconds = *seconds;
      return fault;
    }
  }
  if (std::optional<std::string_view> redirect = after(text, "redirect:")) {
    // The first colon ends the code and later ones stay in the address: "302:/a:b" gives 302 and
    // "/a:b".
    const std::size_t colon = redirect->find(':');
    if (colon == std::string_view::npos || colon + 1 == redirect->size()) return std::nullopt;
    std::optional<int> status = parseNumber<int>(redirect->substr(0, colon));
    if (!status || *status < 300 || *status > 399) return std::nullopt;
    fault.kind = Fault::Kind::Redirect;
    fault.status = *status;
    fault.text = std::string(redirect->substr(colon + 1));
    return fault;
  }
  return std::nullopt;
}

}  // namespace vantrel::devserver
