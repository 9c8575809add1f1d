#pragma once

#include <map>
#include <string>
#include <string_view>

namespace vantrel {

// Parses a string table in the ".strings" format: `"key" = "value";` entries, with /* */ and //
// comments, the escapes \" \\ \n \t \r and \Uxxxx, and unquoted keys or values of letters, digits,
// '_', '.' and '-'. A UTF-8 byte-order mark is skipped. Parsing stops at the first malformed
// entry; the entries before it are kept. A later entry of the same key wins.
std::map<std::string, std::string, std::less<>> parseStringsTable(std::string_view text);

}  // namespace vantrel
