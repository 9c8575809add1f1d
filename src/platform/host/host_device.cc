/*
 * Describes the simulated device and gives it a stable identifier. Everything is worked out in the
 * constructor, so the getters just return stored values. The identifier is a hash of the first
 * machine id found, or else a random value kept under the data root.
 */
#include "platform/host/host_device.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/utsname.h>

#include <cctype>

#include "platform/crypto.h"
#include "platform/host/host_files.h"

namespace vantrel {

namespace {

// Part of the hashed text: changing it changes the identifier of every machine that has a machine
// id.
constexpr std::string_view kIdentifierPrefix = "vantrel-device-identifier:";

// SHA-1 gives 20 bytes, so the text has 40 digits, the length isIdentifier asks for.
std::string sha1Hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha1(), nullptr);
  return hexDigits(std::string_view(reinterpret_cast<const char*>(digest), length));
}

// Trailing white space goes too, so "abc\r\n" gives "abc". An unreadable file gives the same empty
// result as a blank first line.
std::string firstLine(const std::filesystem::path& file) {
  std::string bytes;
  if (readWholeFile(file, bytes) != FileRead::Read) return "";
  std::string line = bytes.substr(0, bytes.find('\n'));
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  return line;
}

bool isIdentifier(const std::string& text) {
  if (text.size() != 40) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c)) && (c < 'a' || c > 'f')) return false;
  return true;
}

// A machine without a machine id gets a random identifier that the data root keeps.
std::string keptRandomIdentifier(const std::filesystem::path& dataRoot) {
  const std::filesystem::path file = dataRoot / "DeviceIdentifier";
  std::string kept = firstLine(file);
  // A kept value of any other shape, such as one cut short or with upper-case digits, is replaced
  // by a new one.
  if (isIdentifier(kept)) return kept;
  // 20 random bytes match the size of a SHA-1 digest, so both kinds of identifier look alike.
  unsigned char random[20] = {};
  RAND_bytes(random, sizeof random);
  std::string fresh =
      hexDigits(std::string_view(reinterpret_cast<const char*>(random), sizeof random));
  writeFileAtomically(file, fresh + "\n", 0600);
  return fresh;
}

}  // namespace

HostDevice::HostDevice(const SimulatedDevice& device, const std::filesystem::path& dataRoot,
                       const std::vector<std::filesystem::path>& machineIdFiles)
    : machine_(device.machine),
      systemVersion_(device.systemVersion),
      screenWidth_(device.screenWidth) {
  // If uname() fails as well, the machine identifier stays empty.
  if (machine_.empty()) {
    utsname names{};
    if (::uname(&names) == 0) machine_ = names.machine;
  }
  // The first usable file ends the constructor, so the data root is touched only when none of them
  // yields an id.
  for (const auto& file : machineIdFiles) {
    std::string machineId = firstLine(file);
    if (machineId.empty()) continue;
    identifier_ = sha1Hex(std::string(kIdentifierPrefix) + machineId);
    return;
  }
  identifier_ = keptRandomIdentifier(dataRoot);
}

}  // namespace vantrel
