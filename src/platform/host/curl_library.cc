/*
 * Opens libcurl at run time and fills a table of function pointers, one for each name in
 * VANTREL_CURL_FUNCTIONS. The first call to loadCurlLibrary does the loading, the lookups and the
 * global initialisation; later calls get the outcome it left in a static.
 */
#include "platform/host/curl_library.h"

#include <dlfcn.h>

#include <mutex>

namespace vantrel {

namespace {

// The library's name for its ABI, the one the headers describe.
constexpr const char* kLibraryName = "libcurl.so.4";

struct Loaded {
  CurlLibrary library;
  std::string error;
  bool ok = false;
};

Loaded load() {
  Loaded loaded;
  // Never unloaded: its handles and threads live as long as the process.
  void* handle = ::dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    loaded.error = std::string("cannot load ") + kLibraryName + ": " + (why ? why : "unknown");
    return loaded;
  }
  bool complete = true;
// Goes on looking up names after one is missing, but the error names only the first.
#define VANTREL_CURL_RESOLVE(name)                                                         \
  loaded.library.name =                                                                    \
      reinterpret_cast<decltype(loaded.library.name)>(::dlsym(handle, "curl_" #name));     \
  if (loaded.library.name == nullptr && complete) {                                        \
    complete = false;                                                                      \
    loaded.error = std::string(kLibraryName) + " has no curl_" #name " (too old a libcurl)"; \
  }
  VANTREL_CURL_FUNCTIONS(VANTREL_CURL_RESOLVE)
#undef VANTREL_CURL_RESOLVE
  if (!complete) return loaded;
  // Comes after the completeness check because global_init is itself one of the pointers that may
  // be null.
  if (loaded.library.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    loaded.error = "libcurl could not be initialised";
    return loaded;
  }
  loaded.ok = true;
  return loaded;
}

}  // namespace

const CurlLibrary* loadCurlLibrary(std::string& error) {
  // Runs load() once even when threads race here. A failure is kept too: later calls report the
  // same error without trying again.
  static const Loaded loaded = load();
  if (!loaded.ok) {
    error = loaded.error;
    return nullptr;
  }
  return &loaded.library;
}

}  // namespace vantrel
