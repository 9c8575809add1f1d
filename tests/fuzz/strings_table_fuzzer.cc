// The string-table reader on any bytes: a table in UTF-8 gives keys and texts in UTF-8.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "platform/host/host_strings_table.h"
#include "platform/utf8.h"

using vantrel::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = vantrel::fuzz::textOf(data, size);
  const auto table = vantrel::parseStringsTable(text);
  if (!vantrel::isValidUtf8(text)) return 0;
  for (const auto& [key, value] : table)
    require(vantrel::isValidUtf8(key) && vantrel::isValidUtf8(value),
            "a table in UTF-8 gives keys and texts in UTF-8");
  return 0;
}
