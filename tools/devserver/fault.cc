#include "fault.h"

#include <charconv>

namespace vantrel::devserver {

namespace {

std::optional<std::string_view> after(std::string_view text, std::string_view prefix) {
  if (text.substr(0, prefix.size()) != prefix) return std::nullopt;
  return text.substr(prefix.size());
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
    int status = 0;
    auto [end, error] = std::from_chars(code->data(), code->data() + code->size(), status);
    if (error != std::errc() || end != code->data() + code->size() || status < 100 || status > 599)
      return std::nullopt;
    fault.kind = Fault::Kind::Status;
    fault.status = status;
    return fault;
  }
  if (std::optional<std::string_view> plain = after(text, "plain:")) {
    if (plain->empty()) return std::nullopt;
    fault.kind = Fault::Kind::Plain;
    fault.text = std::string(*plain);
    return fault;
  }
  if (std::optional<std::string_view> delay = after(text, "delay:")) {
    double seconds = -1;
    auto [end, error] = std::from_chars(delay->data(), delay->data() + delay->size(), seconds);
    if (error != std::errc() || end != delay->data() + delay->size() || !(seconds >= 0) ||
        seconds > 3600)
      return std::nullopt;
    fault.kind = Fault::Kind::Delay;
    fault.seconds = seconds;
    return fault;
  }
  return std::nullopt;
}

}  // namespace vantrel::devserver
