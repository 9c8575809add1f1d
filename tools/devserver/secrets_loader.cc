/*
 * Finds the two secrets, each from its environment variable or else from the property list, and
 * checks their lengths. loadSecrets asks for the payload key first and stops at the first failure,
 * so `error` describes one problem at a time. The property list is searched as text, not parsed as
 * XML: xmlPlistString drops comments, finds the key and hands the string after it to
 * decodeEntities.
 */
#include "secrets_loader.h"

#include "platform/read_file.h"

namespace vantrel::devserver {

namespace {

// Works in one pass and does not look at its own result again: "&amp;lt;" gives "&lt;", not "<".
// Any other "&", such as the one in "&#38;", fails the whole text.
std::optional<std::string> decodeEntities(std::string_view text) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string decoded;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '&') {
      decoded.push_back(text[i++]);
      continue;
    }
    bool known = false;
    for (const auto& [entity, character] : kEntities) {
      if (text.substr(i, entity.size()) == entity) {
        decoded.push_back(character);
        i += entity.size();
        known = true;
        break;
      }
    }
    if (!known) return std::nullopt;
  }
  return decoded;
}

}  // namespace

std::optional<std::string> xmlPlistString(std::string_view text, std::string_view key) {
  // Comments may mention keys; they are not part of the dictionary.
  std::string plist;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t open = text.find("<!--", at);
    // Without a further comment `open` is npos; npos - at then exceeds what is left, and substr
    // cuts it to the rest of the text.
    plist.append(text.substr(at, open - at));
    if (open == std::string_view::npos) break;
    std::size_t close = text.find("-->", open + 4);
    // An unclosed comment hides everything after it.
    if (close == std::string_view::npos) break;
    at = close + 3;
  }
  const std::string keyElement = "<key>" + std::string(key) + "</key>";
  std::size_t at = plist.find(keyElement);
  if (at == std::string_view::npos) return std::nullopt;
  at += keyElement.size();
  while (at < plist.size() &&
         (plist[at] == ' ' || plist[at] == '\t' || plist[at] == '\n' || plist[at] == '\r'))
    ++at;
  constexpr std::string_view kOpen = "<string>";
  constexpr std::string_view kClose = "</string>";
  if (plist.substr(at, kOpen.size()) != kOpen) return std::nullopt;
  at += kOpen.size();
  std::size_t end = plist.find(kClose, at);
  if (end == std::string_view::npos) return std::nullopt;
  return decodeEntities(plist.substr(at, end - at));
}

std::optional<Secrets> loadSecrets(const EnvironmentLookup& environment,
                                   const std::filesystem::path& resources, std::string& error) {
  std::optional<std::string> plist;
  bool plistRead = false;
  auto setting = [&](const char* variable, const char* key,
                     std::size_t length) -> std::optional<std::string> {
    std::optional<std::string> value = environment(variable);
    if (!value || value->empty()) {
      // The file is read at most once, even if reading it failed, and not at all when both
      // variables are non-empty.
      if (!plistRead) {
        plist = readFile(resources / "Config.plist");
        plistRead = true;
      }
      if (plist) value = xmlPlistString(*plist, key);
    }
    if (!value) {
      error = std::string("no ") + key + ": set " + variable + " or put it in " +
              (resources / "Config.plist").string();
      return std::nullopt;
    }
    if (value->size() != length) {
      error = std::string(key) + " must be " + std::to_string(length) + " characters long";
      return std::nullopt;
    }
    return value;
  };
  std::optional<std::string> key = setting("VANTREL_PAYLOAD_KEY", "PayloadKey", 16);
  if (!key) return std::nullopt;
  std::optional<std::string> salt = setting("VANTREL_SIGN_SALT", "SignatureSalt", 9);
  if (!salt) return std::nullopt;
  return Secrets{*key, *salt};
}

}  // namespace vantrel::devserver
