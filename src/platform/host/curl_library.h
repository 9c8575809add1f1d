#pragma once

#include <curl/curl.h>

#include <stop_token>
#include <string>

namespace vantrel {

// The libcurl functions the HTTPS client calls, from the library loaded into the process the
// first time a request is made. Most of `vantrel`'s commands make none, and libcurl with the
// libraries it needs takes longer to load than such a command takes to run.
// clang-format off
#define VANTREL_CURL_FUNCTIONS(X)                                                              \
  X(global_init) X(easy_init) X(easy_cleanup) X(easy_setopt) X(easy_getinfo) X(easy_strerror) \
  X(multi_init) X(multi_cleanup) X(multi_add_handle) X(multi_remove_handle) X(multi_perform)  \
  X(multi_info_read) X(multi_poll) X(multi_wakeup) X(slist_append) X(slist_free_all) X(url)   \
  X(url_cleanup) X(url_set) X(url_get) X(free)
// clang-format on

struct CurlLibrary {
#define VANTREL_CURL_MEMBER(name) decltype(&::curl_##name) name = nullptr;
  VANTREL_CURL_FUNCTIONS(VANTREL_CURL_MEMBER)
#undef VANTREL_CURL_MEMBER
};

// Starts loading the library and initialising it globally, once per process, on a thread of its
// own (without one, on the caller's). Thread-safe, as are the two below.
void startLoadingCurlLibrary();

// The library, once loaded (started if it was not); null when it cannot be loaded, with the
// reason in `error`.
const CurlLibrary* loadCurlLibrary(std::string& error);

// As loadCurlLibrary, unless `stop` is requested before the library has loaded: then null at
// once, `error` left empty. The load goes on by itself meanwhile, so that whoever stops (a client
// being destroyed, a process ending) does not wait for it; a process that exits normally waits
// for it first, so that no library's end runs beside its start.
const CurlLibrary* awaitCurlLibrary(std::stop_token stop, std::string& error);

}  // namespace vantrel
