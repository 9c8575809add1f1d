/*
 * Prints, one per line, the uid, model, language, app version and request version that DataManager
 * reports, then exits with 0; extra words end it with 2 before a host is created.
 */
#include <cstdio>

#include "command_line_platform.h"
#include "commands.h"
#include "store/data_manager.h"

namespace vantrel::app {

namespace {

int runIdentity(const Arguments& arguments) {
  if (refuseExtraWords("identity", arguments, 0)) {
    std::fputs("usage: vantrel identity\n", stderr);
    return 2;
  }
  // Created before the DataManager calls, which take no platform argument, and held until the
  // function returns.
  std::unique_ptr<CommandLinePlatform> host = CommandLinePlatform::create();
  if (!host) return 1;
  std::printf("uid: %s\n", DataManager::uid().c_str());
  std::printf("model: %s\n", DataManager::model().c_str());
  std::printf("language: %s\n", DataManager::language().c_str());
  std::printf("appVersion: %s\n", DataManager::appVersion().c_str());
  std::printf("reqVersion: %lld\n",
              static_cast<long long>(DataManager::reqVersion().integerValue()));
  return 0;
}

const bool registered = registerCommand(
    {"identity", "print the client identity and context sent with every request", &runIdentity});

}  // namespace

}  // namespace vantrel::app
