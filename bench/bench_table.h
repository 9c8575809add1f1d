// One row of the summary table that `./dev bench` prints after every benchmark has run: the
// work measured, its time (or size) now, the floor measured beside it in the same run, their
// ratio and the aim. Rows go to the file named by VANTREL_BENCH_TABLE, one tab-separated line
// each; without that variable (a benchmark run by hand) nothing is written.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace vantrel::bench {

// "—" where a row has no floor (and so no ratio).
inline constexpr std::string_view kNoFloor = "\u2014";

inline std::string formatRatio(double ratio) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f\u00d7", ratio);
  return text;
}

inline void appendTableRow(std::string_view work, std::string_view now, std::string_view floor,
                           std::string_view ratio, std::string_view aim) {
  const char* table = std::getenv("VANTREL_BENCH_TABLE");
  if (!table || !*table) return;
  FILE* file = std::fopen(table, "a");
  if (!file) return;
  const std::string line = std::string(work) + '\t' + std::string(now) + '\t' + std::string(floor) +
                           '\t' + std::string(ratio) + '\t' + std::string(aim) + '\n';
  // One write per row, so that rows from programs run side by side never interleave.
  std::fwrite(line.data(), 1, line.size(), file);
  std::fclose(file);
}

}  // namespace vantrel::bench
