#include "platform/host/curl_library.h"

#include <dlfcn.h>
#include <openssl/crypto.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/host/processor_placement.h"
#include "platform/host/stop_event.h"

namespace vantrel {

namespace {

// The library's name for its ABI, the one the headers describe.
constexpr const char* kLibraryName = "libcurl.so.4";

// What the load left, for the process's whole life: nothing here has a destructor, so that the
// loading thread, which no one joins, never outlives it (whatever order the process ends in).
struct Loaded {
  CurlLibrary library;
  char error[256] = {};
  bool ok = false;
  // Set once everything above is.
  std::atomic<bool> done = false;
  // An event readable from then on (never read, never closed): what a waiter polls.
  int doneEvent = -1;
};

Loaded loaded;
std::once_flag started;

void fail(const std::string& why) {
  std::snprintf(loaded.error, sizeof loaded.error, "%s", why.c_str());
}

void load() {
  // Never unloaded: its handles and threads live as long as the process.
  void* handle = ::dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    fail(std::string("cannot load ") + kLibraryName + ": " + (why ? why : "unknown"));
    return;
  }
  bool complete = true;
#define VANTREL_CURL_RESOLVE(name)                                                     \
  loaded.library.name =                                                                \
      reinterpret_cast<decltype(loaded.library.name)>(::dlsym(handle, "curl_" #name)); \
  if (loaded.library.name == nullptr && complete) {                                    \
    complete = false;                                                                  \
    fail(std::string(kLibraryName) + " has no curl_" #name " (too old a libcurl)");    \
  }
  VANTREL_CURL_FUNCTIONS(VANTREL_CURL_RESOLVE)
#undef VANTREL_CURL_RESOLVE
  if (!complete) return;
  if (loaded.library.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    fail("libcurl could not be initialised");
    return;
  }
  loaded.ok = true;
}

void loadAndTell() {
  load();
  loaded.done.store(true, std::memory_order_release);
  if (loaded.doneEvent >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(loaded.doneEvent, &one, sizeof one);
  }
}

// Polls the done event (and `stopped`, when it is a descriptor) until one is readable.
void awaitDone(int stopped) {
  pollfd pollers[] = {{loaded.doneEvent, POLLIN, 0}, {stopped, POLLIN, 0}};
  while (!loaded.done.load(std::memory_order_acquire) && pollers[1].revents == 0) {
    if (::poll(pollers, 2, -1) < 0 && errno != EINTR) return;
  }
}

void awaitDoneAtExit() {
  awaitDone(-1);
}

const CurlLibrary* result(std::string& error) {
  if (!loaded.ok) {
    error = loaded.error;
    return nullptr;
  }
  return &loaded.library;
}

}  // namespace

void startLoadingCurlLibrary() {
  std::call_once(started, [] {
    loaded.doneEvent = ::eventfd(0, EFD_CLOEXEC);
    if (loaded.doneEvent >= 0) {
      // OpenSSL, which libcurl initialises, ends in an exit handler of its own; initialised here
      // first, it ends after the wait for the load below (exit handlers run last first).
      OPENSSL_init_crypto(0, nullptr);
      if (std::atexit(awaitDoneAtExit) == 0) {
        try {
          std::thread loader(loadAndTell);
          // Beside its starter, which goes on meanwhile.
          moveOffThisProcessor(loader);
          loader.detach();
          return;
        } catch (const std::system_error&) {
        }
      }
    }
    loadAndTell();
  });
}

const CurlLibrary* loadCurlLibrary(std::string& error) {
  return awaitCurlLibrary({}, error);
}

const CurlLibrary* awaitCurlLibrary(std::stop_token stop, std::string& error) {
  if (!loaded.done.load(std::memory_order_acquire)) {
    startLoadingCurlLibrary();
    const StopEvent stopped(stop);
    awaitDone(stopped.descriptor());
    if (!loaded.done.load(std::memory_order_acquire)) {
      if (!stop.stop_requested()) error = "the wait for libcurl to load failed";
      return nullptr;
    }
  }
  return result(error);
}

}  // namespace vantrel
