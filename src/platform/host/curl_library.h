#pragma once

#include <curl/curl.h>

#include <string>

namespace vantrel {

// The libcurl functions the HTTPS client calls, from the library loaded into the process the
// first time a request is made. Most of `vantrel`'s commands make none, and libcurl with the
// libraries it needs takes longer to load than such a command takes to run.
#define VANTREL_CURL_FUNCTIONS(X)                                                              \
  X(global_init) X(easy_init) X(easy_cleanup) X(easy_setopt) X(easy_getinfo) X(easy_strerror) \
  X(multi_init) X(multi_cleanup) X(multi_add_handle) X(multi_remove_handle) X(multi_perform)  \
  X(multi_info_read) X(multi_poll) X(multi_wakeup) X(slist_append) X(slist_free_all) X(url)   \
  X(url_cleanup) X(url_set) X(url_get) X(free)

struct CurlLibrary {
#define VANTREL_CURL_MEMBER(name) decltype(&::curl_##name) name = nullptr;
  VANTREL_CURL_FUNCTIONS(VANTREL_CURL_MEMBER)
#undef VANTREL_CURL_MEMBER
};

// The library, loaded and globally initialised on the first call (thread-safe); null when it
// cannot be loaded, with the reason in `error`.
const CurlLibrary* loadCurlLibrary(std::string& error);

}  // namespace vantrel
