#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "net/net_manager.h"
#include "platform/value.h"
#include "support/test_platform.h"

namespace vantrel::testing {

// What a request's completion received, and how often it was called.
struct Outcome {
  int calls = 0;
  std::optional<Value> result;
  std::optional<std::string> message;
  Queue* queue = nullptr;  // Queue::current() during the call

  RequestCompletion completion();
};

// A reply body as the server writes it: the JSON text enciphered under `key`, in Base64 lines.
std::string encipheredBody(std::string_view json, std::string_view key);

// The parameters a request's address carries in its "key" query parameter, deciphered under
// `key`; nothing when the address has no such parameter or it does not decode.
std::optional<Value> requestParameters(const std::string& url, std::string_view key);

// The text of the "key" parameter as sent (still percent-encoded).
std::string keyParameterText(const std::string& url);

}  // namespace vantrel::testing
