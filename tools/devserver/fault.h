#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantrel::devserver {

// A way to answer service requests wrongly, for the client's failure paths.
struct Fault {
  enum class Kind {
    Status,     // answer with `status` and a short plain body
    EmptyBody,  // status 200 and no bytes
    WrongKey,   // the reply enciphered under a key other than the payload key
    Plain,      // `text` enciphered properly in place of the reply file
    Delay,      // wait `seconds`, then answer normally
    Trickle,    // status 200 and the reply, after a line break every tenth of a second for
                // `seconds` (a reader of the Base64 text skips them)
    Redirect,   // answer with `status` (300 to 399) and `text` as the Location
  };
  Kind kind = Kind::Status;
  int status = 500;
  std::string text;
  double seconds = 0;
};

// Reads "status:CODE" (100 to 599), "empty-body", "wrong-key", "plain:TEXT" (TEXT not empty),
// "delay:SECONDS" (0 to 3600), "trickle:SECONDS" (0 to 3600) or "redirect:CODE:ADDRESS" (300 to
// 399, ADDRESS not empty). Nothing for anything else.
std::optional<Fault> parseFault(std::string_view text);

}  // namespace vantrel::devserver
