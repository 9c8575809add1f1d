#pragma once

#include <string_view>

namespace vantrel {

// Whether the bytes are valid UTF-8 (no overlong forms, surrogates or truncated sequences). Pure,
// safe from any thread.
bool isValidUtf8(std::string_view bytes);

}  // namespace vantrel
