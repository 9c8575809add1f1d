#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/value.h"

namespace vantrel {

// Pure functions, safe to call from any thread at once.

// JSON text of a value, in UTF-8. Nothing when the value cannot be written as JSON: a date or
// data anywhere inside, a real that is not finite, or a string or dictionary key that is not
// valid UTF-8. Any value may stand at the top level. Dictionary members come in key order.
// Strings escape '"', '\' and the control characters (\n, \t, ..., otherwise \u00XX); other
// characters are written as they are. Reals are written in their shortest round-trip form and
// always read back as reals (1.0 is written "1.0"). `pretty` writes one value per line, indented
// by two spaces, with `"key": value` members; an empty container stays on its line ("[]", "{}").
std::optional<std::string> writeJson(const Value& value, bool pretty);

// The value of a JSON text in UTF-8, accepted by the rules of json_text.h (a leading byte-order
// mark is skipped). A JSON true or false stays a boolean, an integer that fits 64 bits signed
// stays an integer, other numbers (integers beyond 64 bits too) are reals. Of duplicate keys the
// last one counts. Nothing when the text is not JSON (invalid UTF-8 included, or more than
// kMaxNestingLevels levels of arrays and objects), or, with `containersOnly`, when its top level
// is not an object or an array.
std::optional<Value> readJson(std::string_view text, bool containersOnly = true);

// Readable bytes that readJsonInPlace needs after a text.
constexpr std::size_t kJsonPadding = 64;

// readJson of the first `size` bytes of `text`, which has kJsonPadding bytes of room after them,
// read where they are in one pass instead of through a copy: the text is overwritten, and the
// strings and keys of the value are left in it, so it is kept as long as the value (and released
// at once when nothing lies in it).
std::optional<Value> readJsonInPlace(std::unique_ptr<std::uint8_t[]> text, std::size_t size,
                                     bool containersOnly = true);

}  // namespace vantrel
