/*
 * Checks the whole byte range in one call to simdjson's validator.
 */
#include "platform/utf8.h"

#include <simdjson.h>

namespace vantrel {

bool isValidUtf8(std::string_view bytes) {
  return simdjson::validate_utf8(bytes.data(), bytes.size());
}

}  // namespace vantrel
