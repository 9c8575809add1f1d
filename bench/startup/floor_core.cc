// The least a command costs: a program linking only the core's libraries (OpenSSL, simdjson, the
// C++ library), using each once.
#include <cstdio>

#include "platform/crypto.h"
#include "platform/json.h"

int main() {
  const std::optional<vantrel::Value> value = vantrel::readJson(R"({"uid": "floor"})");
  const std::string digest = vantrel::hexDigits(vantrel::md5Digest("floor"));
  std::printf("%s %s\n", value ? "read" : "unread", digest.c_str());
  return value ? 0 : 1;
}
