#include "platform/net/curl_library.h"

#include <dlfcn.h>
#include <strings.h>

#include <chrono>
#include <cstdint>

#include "platform/base/loaded_symbol.h"
#include "platform/base/thread_annotations.h"
#include "platform/dispatch/queue.h"

namespace vessora::net {
namespace {

// The soname of every release of the 7.x and 8.x interface the header
// describes.
static_assert(LIBCURL_VERSION_MAJOR == 7 || LIBCURL_VERSION_MAJOR == 8);
constexpr const char* kSoname = "libcurl.so.4";

// How long the library stays loaded after its last use: the requests of one
// step (a sign-in, a refresh of the catalogue) come well within it, and one
// load serves them all.
constexpr auto kUnloadDelay = std::chrono::seconds(5);

// Under AddressSanitizer the library stays once loaded: the leak check at
// the end of the process reads what an unloaded library left behind in the
// threads' storage, and crashes.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnloads = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kUnloads = false;
#else
constexpr bool kUnloads = true;
#endif
#else
constexpr bool kUnloads = true;
#endif

struct Loaded {
  Mutex mutex;
  void* handle VESSORA_GUARDED_BY(mutex) = nullptr;
  CurlLibrary library VESSORA_GUARDED_BY(mutex){};
  std::size_t uses VESSORA_GUARDED_BY(mutex) = 0;
  // Counts the last uses' ends: an unload is for the end that asked for it.
  std::uint64_t ends VESSORA_GUARDED_BY(mutex) = 0;
  // Not there, or not set up: not tried again.
  bool missing VESSORA_GUARDED_BY(mutex) = false;
  // A name lookup may still run the library's code.
  bool pinned VESSORA_GUARDED_BY(mutex) = false;
};

Loaded& loaded() {
  // Never destroyed: an unload may be due as the process exits.
  static auto* kept = new Loaded;
  return *kept;
}

bool load(Loaded& l) VESSORA_REQUIRES(l.mutex) {
  // Local: its symbols stay out of the global scope later loads search.
  // Lazy: the few calls made are bound as they are first made, not every
  // symbol of the library and of those it brings along at once.
  void* handle = ::dlopen(kSoname, RTLD_LAZY | RTLD_LOCAL);
  if (!handle) return false;
  CurlLibrary& library = l.library;
#define VESSORA_BIND(name) bindLoadedSymbol(handle, "curl_" #name, library.name)
  const bool bound = VESSORA_BIND(global_init) && VESSORA_BIND(global_cleanup) && VESSORA_BIND(easy_strerror) &&
                     VESSORA_BIND(easy_init) && VESSORA_BIND(easy_setopt) && VESSORA_BIND(easy_getinfo) &&
                     VESSORA_BIND(easy_perform) && VESSORA_BIND(easy_cleanup) && VESSORA_BIND(slist_append) &&
                     VESSORA_BIND(slist_free_all) && VESSORA_BIND(multi_init) && VESSORA_BIND(multi_add_handle) &&
                     VESSORA_BIND(multi_remove_handle) && VESSORA_BIND(multi_perform) && VESSORA_BIND(multi_poll) &&
                     VESSORA_BIND(multi_wakeup) && VESSORA_BIND(multi_info_read) && VESSORA_BIND(multi_cleanup) &&
                     VESSORA_BIND(url) && VESSORA_BIND(url_set) && VESSORA_BIND(url_get) &&
                     VESSORA_BIND(url_cleanup) && VESSORA_BIND(free);
#undef VESSORA_BIND
  // Before any other call, and only with no other use under way: the
  // library's global set-up is not safe to run beside its other calls.
  if (!bound || library.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    ::dlclose(handle);
    return false;
  }
  l.handle = handle;
  return true;
}

void unloadIfUnused(std::uint64_t end) {
  Loaded& l = loaded();
  MutexLock lock(l.mutex);
  if (l.uses > 0 || l.ends != end || !l.handle || l.pinned) return;
  l.library.global_cleanup();
  ::dlclose(l.handle);
  l.handle = nullptr;
}

}  // namespace

CurlUse::CurlUse() : library_(nullptr) {
  Loaded& l = loaded();
  MutexLock lock(l.mutex);
  ++l.uses;
  if (!l.handle && !l.missing) l.missing = !load(l);
  if (l.handle) library_ = &l.library;
}

CurlUse::~CurlUse() {
  Loaded& l = loaded();
  MutexLock lock(l.mutex);
  if (--l.uses > 0 || !l.handle || l.pinned || !curlLibraryUnloads()) return;
  const std::uint64_t end = ++l.ends;
  dispatch::Queue::global().asyncAfter(kUnloadDelay, [end] { unloadIfUnused(end); });
}

void noteEndedTransfer(const CurlLibrary& library, CURL* easy, CURLcode result) {
  // A lookup that failed ended with its thread; one that found the name
  // shows in the time it took.
  if (result == CURLE_OK || result == CURLE_COULDNT_RESOLVE_HOST || result == CURLE_COULDNT_RESOLVE_PROXY) return;
  curl_off_t lookup = 0;
  char* scheme = nullptr;
  if (library.easy_getinfo(easy, CURLINFO_NAMELOOKUP_TIME_T, &lookup) == CURLE_OK && lookup > 0) return;
  if (library.easy_getinfo(easy, CURLINFO_SCHEME, &scheme) == CURLE_OK && scheme && ::strcasecmp(scheme, "file") == 0) {
    return;
  }
  Loaded& l = loaded();
  MutexLock lock(l.mutex);
  l.pinned = true;
}

bool curlLibraryUnloads() { return kUnloads; }

bool curlLibraryLoaded() {
  Loaded& l = loaded();
  MutexLock lock(l.mutex);
  return l.handle != nullptr;
}

}  // namespace vessora::net
