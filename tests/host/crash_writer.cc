// Writes one file over and over until it is killed, alternating between two versions, so that
// a test can kill it at any point of a write.
//
//   host_crash_writer store|keychain|merge DIRECTORY
//
// store:    DIRECTORY/Store.plist, a defaults domain with "Version" N and "Filler", 3,000 copies of
//           the text of N.
// keychain: DIRECTORY/Keychain.plist, the password of ("svc", "acct") 3,000 copies of "vN".
// merge:    DIRECTORY/Blocker.json, the merge of DIRECTORY/A.json or DIRECTORY/B.json.
// Writes "N\n" to standard output before write N. Exit status 1 on bad usage, 2 when a write
// failed.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "contentblock/rules_file_merge.h"
#include "platform/host/keychain_file.h"
#include "platform/host/plist_file_store.h"

int main(int argc, char** argv) {
  if (argc != 3) return 1;
  const std::string mode = argv[1];
  const std::filesystem::path directory = argv[2];
  vantrel::PlistFileStore store(directory / "Store.plist");
  vantrel::KeychainFile keychain(directory / "Keychain.plist");
  for (long n = 0;; ++n) {
    std::printf("%ld\n", n);
    std::fflush(stdout);
    bool written = false;
    if (mode == "store") {
      store.setObject(vantrel::Value(n), "Version");
      store.setObject(vantrel::Value(vantrel::Array(3000, vantrel::Value(std::to_string(n)))),
                      "Filler");
      written = store.synchronize();
    } else if (mode == "keychain") {
      std::string password;
      for (int i = 0; i < 3000; ++i) password += "v" + std::to_string(n);
      written = keychain.writePassword("svc", "acct", password);
    } else if (mode == "merge") {
      written = vantrel::mergeRuleFiles({directory / (n % 2 ? "B.json" : "A.json")},
                                        directory / "Blocker.json") ==
                vantrel::RulesMergeOutcome::Written;
    } else {
      return 1;
    }
    if (!written) return 2;
  }
}
