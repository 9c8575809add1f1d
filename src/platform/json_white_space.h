#pragma once

namespace vantrel {

// The four characters JSON allows between its tokens.
inline bool isJsonWhiteSpace(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

}  // namespace vantrel
