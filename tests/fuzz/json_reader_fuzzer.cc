// The JSON readers on any bytes: reading in place gives what reading a copy gives, whatever is
// read writes as JSON and reads back equal, and what the merge's check of the parser's index
// alone accepts is a non-empty array to the reader too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz_support.h"
#include "platform/json.h"
#include "platform/json_array_check.h"
#include "platform/json_text.h"

using vantrel::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = vantrel::fuzz::textOf(data, size);
  const std::optional<vantrel::Value> any = vantrel::readJson(text, false);
  const std::optional<vantrel::Value> container = vantrel::readJson(text);
  require(!container || (any && *any == *container),
          "reading containers only accepts a subset, with the same values");
  require(!container || container->isArray() || container->isDictionary(),
          "reading containers only gives an array or an object");
  for (bool containersOnly : {false, true}) {
    auto buffer = std::make_unique<std::uint8_t[]>(size + vantrel::kJsonPadding);
    std::copy_n(data, size, buffer.get());
    std::fill_n(buffer.get() + size, vantrel::kJsonPadding, std::uint8_t{'1'});
    require(vantrel::readJsonInPlace(std::move(buffer), size, containersOnly) ==
                (containersOnly ? container : any),
            "reading in place gives what reading a copy gives");
  }
  {
    static simdjson::dom::parser parser;
    std::string padded(text);
    padded.append(simdjson::SIMDJSON_PADDING, '\0');
    const std::string_view json = vantrel::withoutByteOrderMark({padded.data(), size});
    if (vantrel::indexJsonText(parser, json) == simdjson::SUCCESS) {
      const auto& stages = *parser.implementation;
      if (vantrel::surelyNonEmptyArray(
              json, {stages.structural_indexes.get(), stages.n_structural_indexes}))
        require(container && container->isArray() && !container->asArray()->empty(),
                "what the check of the index accepts the reader reads as a non-empty array");
    }
  }
  if (!any) return 0;
  for (bool pretty : {false, true}) {
    const std::optional<std::string> written = vantrel::writeJson(*any, pretty);
    require(written.has_value(), "a value that was read can be written");
    const std::optional<vantrel::Value> reread = vantrel::readJson(*written, false);
    require(reread && *reread == *any, "a written value reads back equal");
  }
  return 0;
}
