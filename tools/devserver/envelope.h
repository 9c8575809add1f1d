#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/value.h"

namespace vantrel::devserver {

// The two secrets the server shares with the application. Never printed or logged.
struct Secrets {
  std::string payloadKey;
  std::string signatureSalt;
};

// The outcome of checking one request's envelope: the decoded parameters, or the HTTP status to
// answer with (400 for an envelope that does not decode or has the wrong members, 403 for a
// wrong signature) and a short reason that names no secret.
struct EnvelopeCheck {
  int status = 200;
  std::string reason;
  Dictionary parameters;
  bool ok() const { return status == 200; }
};

// Checks the query of a service request: exactly one parameter "key", whose percent-decoded
// value is Base64 (characters outside the alphabet skipped) of the AES-128 cipher text, under the
// payload key, of a JSON object with exactly the members "app_name", "uid", "model", "language",
// "app_ver", "sign" (strings) and "ver" (a number), "sign" being the middle 16 hexadecimal
// digits of MD5(uid followed by the signature salt).
EnvelopeCheck checkEnvelope(std::string_view rawQuery, const Secrets& secrets);

// Decodes %XY escapes; "+" stays "+". Nothing for a "%" not followed by two hexadecimal digits.
std::optional<std::string> percentDecode(std::string_view text);

// A reply body: the plain text enciphered under `key`, in Base64 lines of 64 characters
// separated by CR LF. Nothing when the text is empty (the cipher has nothing to encipher).
std::optional<std::string> encipherReply(std::string_view plainText, std::string_view key);

}  // namespace vantrel::devserver
