/*
 * Helpers that write test input and read JSON arrays back as one compact string per element, so
 * tests compare rules by value and order.
 */
#include "test_files.h"

#include <simdjson.h>
#include <fstream>
#include <stdexcept>

namespace vantrel::testing {

void writeFile(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::optional<std::vector<std::string>> arrayElements(std::string_view text) {
  // The DOM elements point into the parser's memory, so the parser has to outlive the loop below.
  simdjson::dom::parser parser;
  simdjson::padded_string padded(text);
  simdjson::dom::array array;
  // A parse error passes through get_array(), so this one check covers both broken JSON and
  // another top level.
  if (parser.parse(padded).get_array().get(array)) return std::nullopt;
  std::vector<std::string> elements;
  for (simdjson::dom::element element : array) elements.push_back(simdjson::minify(element));
  return elements;
}

std::optional<std::vector<std::string>> arrayElementsOfFile(const std::filesystem::path& path) {
  auto text = readFile(path);
  if (!text) return std::nullopt;
  return arrayElements(*text);
}

MergeFolderTest::MergeFolderTest() {
  std::filesystem::create_directory(container());
}

std::filesystem::path MergeFolderTest::source(const std::string& name, std::string_view text) {
  std::filesystem::path path = dir_.path() / name;
  writeFile(path, text);
  return path;
}

}  // namespace vantrel::testing
