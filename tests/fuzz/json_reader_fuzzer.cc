// The JSON reader on any bytes: whatever it reads writes as JSON and reads back equal.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "platform/json.h"

using vantrel::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = vantrel::fuzz::textOf(data, size);
  const std::optional<vantrel::Value> any = vantrel::readJson(text, false);
  const std::optional<vantrel::Value> container = vantrel::readJson(text);
  require(!container || (any && *any == *container),
          "reading containers only accepts a subset, with the same values");
  require(!container || container->isArray() || container->isDictionary(),
          "reading containers only gives an array or an object");
  if (!any) return 0;
  for (bool pretty : {false, true}) {
    const std::optional<std::string> written = vantrel::writeJson(*any, pretty);
    require(written.has_value(), "a value that was read can be written");
    const std::optional<vantrel::Value> reread = vantrel::readJson(*written, false);
    require(reread && *reread == *any, "a written value reads back equal");
  }
  return 0;
}
