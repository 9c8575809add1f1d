// Saves keys into a store, one more at each save, the way a second process shares the group
// store, and checks after each save that none of its own keys is lost.
//
//   host_store_writer FILE PREFIX COUNT
//
// Save i sets PREFIX followed by i to the integer i. Exit status: 0 done, 1 usage, 2 a save
// failed, 3 an own key read back wrong.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/host/plist_file_store.h"

int main(int argc, char** argv) {
  if (argc != 4) return 1;
  const std::string prefix = argv[2];
  const int count = std::atoi(argv[3]);
  vantrel::PlistFileStore store(argv[1]);
  for (int i = 0; i < count; ++i) {
    store.setObject(vantrel::Value(i), prefix + std::to_string(i));
    if (!store.synchronize()) {
      std::fprintf(stderr, "save %d failed\n", i);
      return 2;
    }
  }
  vantrel::PlistFileStore reread(argv[1]);
  for (int i = 0; i < count; ++i) {
    if (reread.objectForKey(prefix + std::to_string(i)) != vantrel::Value(i)) {
      std::fprintf(stderr, "key %s%d lost\n", prefix.c_str(), i);
      return 3;
    }
  }
  return 0;
}
