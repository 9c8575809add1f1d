#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/read_file.h"
#include "support/test_platform.h"

namespace vantrel::testing {

// The whole content of a file; nothing when it cannot be read.
using vantrel::readFile;
void writeFile(const std::filesystem::path& path, std::string_view text);

// The elements of a JSON array text, each written compactly (so that equal values compare equal
// whatever their white space); nothing when the text is not a JSON array.
std::optional<std::vector<std::string>> arrayElements(std::string_view text);
// The same for the array in a file.
std::optional<std::vector<std::string>> arrayElementsOfFile(const std::filesystem::path& path);

// A temporary folder for a merge: the sources written into it and a container folder for the
// rules file.
class MergeFolderTest : public ::testing::Test {
 protected:
  MergeFolderTest();

  // Writes the source `name` with `text`; its path.
  std::filesystem::path source(const std::string& name, std::string_view text);
  std::filesystem::path container() const { return dir_.path() / "container"; }
  std::filesystem::path destination() const { return container() / "Blocker.json"; }

  TempDir dir_;
};

}  // namespace vantrel::testing
