#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "envelope.h"

namespace vantrel::devserver {

using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The secrets the application uses: VANTREL_PAYLOAD_KEY and VANTREL_SIGN_SALT when set, else
// "PayloadKey" and "SignatureSalt" of the XML property list Config.plist in `resources`. Nothing,
// and a reason that contains neither secret in `error`, when one is missing or of the wrong
// length (16 and 9 characters).
std::optional<Secrets> loadSecrets(const EnvironmentLookup& environment,
                                   const std::filesystem::path& resources, std::string& error);

// The <string> that follows <key>`key`</key> in an XML property list (comments skipped), with
// its character entities decoded; nothing when there is none.
std::optional<std::string> xmlPlistString(std::string_view text, std::string_view key);

}  // namespace vantrel::devserver
