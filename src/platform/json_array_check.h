#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vantrel {

// Whether the JSON text `text` (followed by kCheckReadsPastEnd readable bytes, as the parser's
// padded input is), whose structure the parser's first stage indexed without an error into
// `structurals` (see indexJsonText), is an array with at least one element that its second
// stage is sure to accept, told from the text and the index alone: the grammar of the structure,
// every string's escapes, every other scalar. So a source that is one needs no document built of
// it to be validated.
//
// False also where telling would take the second stage itself: numbers other than short integers
// (reals, long integers, which it may widen), escaped surrogates, and containers nested deeper than
// kCheckedNesting. A caller that gets false parses the text whole for its answer.
inline constexpr std::size_t kCheckedNesting = 64;
inline constexpr std::size_t kCheckReadsPastEnd = 16;
bool surelyNonEmptyArray(std::string_view text, std::span<const std::uint32_t> structurals);

}  // namespace vantrel
