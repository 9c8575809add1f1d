#include "platform/host/qt/player.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>

namespace vantrel::qt {

namespace {

// Beside the program (where the build leaves it), else where this build made it (the tests run
// from another folder).
std::filesystem::path modulePath() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::filesystem::path beside = self.parent_path() / "vantrel-player.so";
  if (!error && std::filesystem::is_regular_file(beside, error)) return beside;
  return VANTREL_PLAYER_MODULE;
}

MakePlayerFunction loadModule() {
  const std::string path = modulePath().string();
  // Never unloaded: its players and QtMultimedia's threads live until the process ends.
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  void* entry = module ? ::dlsym(module, kMakePlayerSymbol) : nullptr;
  if (entry == nullptr) {
    const char* why = ::dlerror();
    std::fprintf(stderr, "vantrel: videos cannot play: %s\n", why ? why : path.c_str());
    return nullptr;
  }
  return reinterpret_cast<MakePlayerFunction>(entry);
}

}  // namespace

QtPlayer* makePlayer(QWidget* view, const std::filesystem::path& file, const ui::Rect& frame) {
  static const MakePlayerFunction make = loadModule();
  return make ? make(view, file, frame) : nullptr;
}

}  // namespace vantrel::qt
