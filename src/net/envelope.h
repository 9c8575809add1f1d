#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/value.h"

namespace vantrel {

// The encoding of the server protocol's envelope, without the transport. Pure functions, safe
// from any thread. `payloadKey` is a secret: nothing here logs or keeps it.

// The value of a request's "key" query parameter: the parameters (a dictionary) as pretty-printed
// JSON, enciphered with AES-128 under the payload key, in Base64 lines of 64 characters joined by
// CR LF, percent-encoded for a URL query (line breaks become %0D%0A; "+", "/" and "=" stay).
// Nothing when the parameters cannot be written as JSON (a date, data, a non-finite real, text
// that is not UTF-8) or the JSON cannot be enciphered.
std::optional<std::string> encodeKeyParameter(const Value& parameters, std::string_view payloadKey);

// The JSON value of a reply body: Base64 text (characters outside the alphabet skipped) of the
// AES-128 cipher text, under the payload key, of a JSON object or array. Nothing when the body is
// not whole Base64, decodes to no bytes, does not decipher under the key, or deciphers to text
// that is not JSON or whose top level is a bare number, string, boolean or null.
std::optional<Value> decodeReplyBody(std::string_view body, std::string_view payloadKey);

}  // namespace vantrel
