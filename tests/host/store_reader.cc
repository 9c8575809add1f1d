// Reads a store file over and over while another process writes it, and fails on the first read
// that is not a whole file with one of the written values.
//
//   host_store_reader FILE FINAL
//
// The file holds "Counter" (0 to FINAL, never decreasing between reads) and "Filler", an array
// whose every element is the counter's text, so that a mix of two versions shows. Writes "ready\n"
// to standard output before the first read, and "reads R values V\n" when it has seen FINAL.
// Exit status: 0 seen FINAL, 1 usage, 2 unreadable file, 3 damaged file, 4 wrong value,
// 5 gave up.
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "platform/host/host_files.h"
#include "platform/host/plist_value.h"

int main(int argc, char** argv) {
  if (argc != 3) return 1;
  const std::filesystem::path file = argv[1];
  const long long final = std::atoll(argv[2]);
  std::printf("ready\n");
  std::fflush(stdout);
  long long last = -1;
  std::set<long long> seen;
  std::string bytes;
  for (long reads = 1; reads <= 20'000'000; ++reads) {
    vantrel::FileRead read = vantrel::readWholeFile(file, bytes);
    if (read == vantrel::FileRead::Missing) continue;
    if (read == vantrel::FileRead::Failed) return 2;
    std::optional<vantrel::Value> value = vantrel::valueFromPlistData(bytes);
    if (!value || !value->isDictionary()) {
      std::fprintf(stderr, "damaged file of %zu bytes at read %ld\n", bytes.size(), reads);
      return 3;
    }
    const vantrel::Value& counter = (*value)["Counter"];
    const vantrel::ValueArray* filler = (*value)["Filler"].asArray();
    const long long n = counter.integerValue();
    if (!counter.isInteger() || n < last || n > final || !filler || filler->empty()) {
      std::fprintf(stderr, "wrong counter %lld after %lld\n", n, last);
      return 4;
    }
    for (const vantrel::Value& element : *filler) {
      if (element != vantrel::Value(std::to_string(n))) {
        std::fprintf(stderr, "mixed versions at counter %lld\n", n);
        return 4;
      }
    }
    last = n;
    seen.insert(n);
    if (n == final) {
      std::printf("reads %ld values %zu\n", reads, seen.size());
      return 0;
    }
  }
  return 5;
}
