#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/value.h"

namespace vantrel::testing {

// A binary property list made of raw objects (each its marker byte and content), object 0 at
// the top, references and offsets of `width` bytes (the objects' references must have that
// width): for files that no writer of ours makes.
std::string binaryPlistOfObjects(const std::vector<std::string>& objects, int width = 1);

// A reference to object `index` in `width` bytes, for binaryPlistOfObjects.
std::string referenceTo(std::size_t index, int width);

// What libplist's own writer makes of a property list (binary or XML).
std::string libplistBinaryOf(std::string_view plist);

// Property lists whose top-level dictionary holds a string or a key with a NUL character, in
// each format, by name. libplist aborts when asked for the text of such a string or key.
std::vector<std::pair<std::string, std::string>> plistsWithANul();

// The pieces a store's writer gives, joined into the file they make.
std::string fileOf(const std::vector<std::string_view>& pieces);

// A top-level dictionary holding one value of every kind a property list stores, empty
// containers among them.
Dictionary everyKindOfValue();

// An array of `count` content-blocker rules as the group store holds them, each with its own
// URL filter, sharing their keys and short texts.
Value rulesOf(int count);

}  // namespace vantrel::testing
