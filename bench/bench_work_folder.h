// The benchmarks' scratch folder: made once per run under the system's temporary folder and
// removed when the program ends.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace vantrel::bench {

struct WorkFolder {
  std::filesystem::path path;
  WorkFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vantrel-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    path = pattern;
  }
  ~WorkFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

inline const std::filesystem::path& workFolder() {
  static WorkFolder folder;
  return folder.path;
}

}  // namespace vantrel::bench
