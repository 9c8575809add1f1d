#pragma once

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/read_file.h"

namespace vantrel::bench {

// The real lists of the corpus folder (VANTREL_CORPUS), in name order; none when it is missing.
inline std::vector<std::filesystem::path> realListFiles() {
  std::vector<std::filesystem::path> files;
  const std::filesystem::path corpus = VANTREL_CORPUS;
  if (!std::filesystem::is_directory(corpus)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(corpus))
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// JSON arrays joined into one, as a merge of all of them writes it; "" when none has elements.
inline std::string joinedArrays(const std::vector<std::string>& lists) {
  std::string all = "[";
  for (const std::string& list : lists) {
    const std::size_t open = list.find('['), close = list.rfind(']');
    if (open == std::string::npos || close == std::string::npos || close <= open) continue;
    std::string_view elements(list.data() + open + 1, close - open - 1);
    if (elements.find_first_not_of(" \n\r\t") == std::string_view::npos) continue;
    if (all.size() > 1) all += ",";
    all += elements;
  }
  return all.size() > 1 ? all + "]" : std::string();
}

}  // namespace vantrel::bench
