#include "platform/net/curl_library.h"

#include <dlfcn.h>

#include "platform/base/loaded_symbol.h"

namespace vessora::net {
namespace {

// The soname of every release of the 7.x and 8.x interface the header
// describes.
static_assert(LIBCURL_VERSION_MAJOR == 7 || LIBCURL_VERSION_MAJOR == 8);
constexpr const char* kSoname = "libcurl.so.4";

const CurlLibrary* load() {
  // Local: its symbols stay out of the global scope later loads search.
  // Lazy: the few calls made are bound as they are first made, not every
  // symbol of the library and of those it brings along at once.
  void* handle = ::dlopen(kSoname, RTLD_LAZY | RTLD_LOCAL);
  if (!handle) return nullptr;
  static CurlLibrary library;
#define VESSORA_BIND(name) bindLoadedSymbol(handle, "curl_" #name, library.name)
  const bool bound = VESSORA_BIND(global_init) && VESSORA_BIND(easy_strerror) && VESSORA_BIND(easy_init) &&
                     VESSORA_BIND(easy_setopt) && VESSORA_BIND(easy_getinfo) && VESSORA_BIND(easy_perform) &&
                     VESSORA_BIND(easy_cleanup) && VESSORA_BIND(slist_append) && VESSORA_BIND(slist_free_all) &&
                     VESSORA_BIND(multi_init) && VESSORA_BIND(multi_add_handle) &&
                     VESSORA_BIND(multi_remove_handle) && VESSORA_BIND(multi_perform) && VESSORA_BIND(multi_poll) &&
                     VESSORA_BIND(multi_wakeup) && VESSORA_BIND(multi_info_read) && VESSORA_BIND(multi_cleanup) &&
                     VESSORA_BIND(url) && VESSORA_BIND(url_set) && VESSORA_BIND(url_get) &&
                     VESSORA_BIND(url_cleanup) && VESSORA_BIND(free);
#undef VESSORA_BIND
  if (!bound) {
    ::dlclose(handle);
    return nullptr;
  }
  // Once, before any other call, and from here only: the library's global
  // set-up is not safe to run beside its other calls.
  if (library.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
  return &library;
}

}  // namespace

const CurlLibrary* curlLibrary() {
  static const CurlLibrary* const loaded = load();
  return loaded;
}

}  // namespace vessora::net
