#include "plist_fixtures.h"

#include <plist/plist.h>

#include "platform/storable_date.h"

namespace vantrel::testing {

namespace {

using namespace std::string_literals;

// {key: value}, both already written as objects.
std::string dictionaryOf(const std::string& key, const std::string& value) {
  // Object 0 refers to the key as object 1 and to the value as object 2, in one byte each, which
  // matches the default width.
  return binaryPlistOfObjects({"\xD1\x01\x02"s, key, value});
}

std::string xmlDictionary(const std::string& key, const std::string& value) {
  return R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>)" + key +
         "</key><string>" + value + "</string></dict></plist>";
}

}  // namespace

std::string referenceTo(std::size_t index, int width) {
  std::string bytes;
  // The most significant byte comes first: index 258 in width 2 gives 01 02.
  for (int shift = 8 * (width - 1); shift >= 0; shift -= 8)
    bytes += static_cast<char>(index >> shift & 0xFF);
  return bytes;
}

std::string binaryPlistOfObjects(const std::vector<std::string>& objects, int width) {
  std::string bytes = "bplist00";
  std::string offsets;
  for (const std::string& object : objects) {
    // Taken before the object is appended, so it is where the object starts; the first one is 8,
    // right after the header. Offsets have to fit in `width` bytes, as higher bits are cut off.
    offsets += referenceTo(bytes.size(), width);
    bytes += object;
  }
  const std::size_t table = bytes.size();
  bytes += offsets;
  // These six bytes, the two sizes and three eight-byte numbers make up the 32-byte trailer that
  // ends a binary property list.
  bytes += std::string(6, '\0');
  bytes += static_cast<char>(width);  // offset and reference sizes
  bytes += static_cast<char>(width);
  auto eightBytes = [&](std::size_t value) {
    for (int shift = 56; shift >= 0; shift -= 8) bytes += static_cast<char>(value >> shift & 0xFF);
  };
  eightBytes(objects.size());
  eightBytes(0);  // the top object
  eightBytes(table);
  return bytes;
}

std::string libplistBinaryOf(std::string_view plist) {
  plist_t root = nullptr;
  plist_from_memory(plist.data(), static_cast<uint32_t>(plist.size()), &root);
  if (!root) return {};
  char* raw = nullptr;
  uint32_t length = 0;
  plist_to_bin(root, &raw, &length);
  plist_free(root);
  // Copied while raw is still allocated; that buffer is separate from root, which is already
  // freed.
  std::string bytes(raw, length);
  plist_to_bin_free(raw);
  return bytes;
}

std::vector<std::pair<std::string, std::string>> plistsWithANul() {
  return {
      {"binary ASCII string", dictionaryOf("\x51k", "\x53x\0y"s)},
      {"binary UTF-16 string", dictionaryOf("\x51k", "\x63\0x\0\0\0y"s)},
      {"binary long ASCII string",
       dictionaryOf("\x51k", "\x5F\x10\x14" + std::string(19, 'a') + "\0"s)},
      {"binary ASCII key", dictionaryOf("\x53k\0z"s, "\x51v")},
      {"binary UTF-16 key", dictionaryOf("\x62\0k\0\0"s, "\x51v")},
      {"XML string", xmlDictionary("k", "x\0y"s)},
      {"XML key", xmlDictionary("k\0z"s, "v")},
  };
}

std::string fileOf(const std::vector<std::string_view>& pieces) {
  std::string bytes;
  for (std::string_view piece : pieces) bytes += piece;
  return bytes;
}

Dictionary everyKindOfValue() {
  return Dictionary{{"b", true},
                    {"i", -7},
                    {"r", 0.25},
                    {"s", "text"},
                    {"d", Date{kReferenceDateSince1970 + 1e9}},
                    {"data", Data{0, 1, 255}},
                    {"empty array", Array{}},
                    {"empty dictionary", Dictionary{}}};
}

Value rulesOf(int count) {
  Array rules;
  for (int i = 0; i < count; ++i)
    rules.emplace_back(Dictionary{
        {"trigger", Dictionary{{"url-filter", "^https?://ads" + std::to_string(i) + "\\.example/"},
                               {"if-domain", Array{"a.example", "b.example"}}}},
        {"action", Dictionary{{"type", i % 3 ? "block" : "css-display-none"}}}});
  return Value(std::move(rules));
}

}  // namespace vantrel::testing
