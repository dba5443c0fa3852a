#pragma once

// The transfer library's calls, reached through a table filled when it is
// needed: the library and the two dozen it pulls in are then not mapped and
// relocated as every program that links this layer starts, but by the first
// URL or transfer, or by an HTTP client's worker soon after the client is
// made. Nor do they stay mapped while nothing uses them: a program at rest
// between its requests carries a few megabytes less.
#ifndef CURL_DISABLE_TYPECHECK
#define CURL_DISABLE_TYPECHECK
#endif
#include <curl/curl.h>

namespace vessora::net {

struct CurlLibrary {
  CURLcode (*global_init)(long flags);
  void (*global_cleanup)();
  const char* (*easy_strerror)(CURLcode code);
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL* easy, CURLoption option, ...);
  CURLcode (*easy_getinfo)(CURL* easy, CURLINFO info, ...);
  CURLcode (*easy_perform)(CURL* easy);
  void (*easy_cleanup)(CURL* easy);
  curl_slist* (*slist_append)(curl_slist* list, const char* text);
  void (*slist_free_all)(curl_slist* list);
  CURLM* (*multi_init)();
  CURLMcode (*multi_add_handle)(CURLM* multi, CURL* easy);
  CURLMcode (*multi_remove_handle)(CURLM* multi, CURL* easy);
  CURLMcode (*multi_perform)(CURLM* multi, int* running);
  CURLMcode (*multi_poll)(CURLM* multi, curl_waitfd extra[], unsigned int extraCount, int timeoutMs, int* ready);
  CURLMcode (*multi_wakeup)(CURLM* multi);
  CURLMsg* (*multi_info_read)(CURLM* multi, int* queued);
  CURLMcode (*multi_cleanup)(CURLM* multi);
  CURLU* (*url)();
  CURLUcode (*url_set)(CURLU* url, CURLUPart part, const char* text, unsigned int flags);
  CURLUcode (*url_get)(CURLU* url, CURLUPart part, char** text, unsigned int flags);
  void (*url_cleanup)(CURLU* url);
  void (*free)(void* pointer);
};

// A use of the library, from any thread: it is loaded (and set up) for the
// first use and unloaded a while after the last one ends, so a burst of
// requests loads it once. Null when the library is missing or lacks a call
// (each caller then fails as a transfer that cannot start does). Every
// handle the library made must be gone before the use that made it ends.
class CurlUse {
 public:
  CurlUse();
  ~CurlUse();
  CurlUse(const CurlUse&) = delete;
  CurlUse& operator=(const CurlUse&) = delete;

  explicit operator bool() const { return library_ != nullptr; }
  const CurlLibrary* operator->() const { return library_; }
  const CurlLibrary& operator*() const { return *library_; }

 private:
  const CurlLibrary* library_;
};

// To be told of each transfer handle as it ends, before it is cleaned up,
// with its result (CURLE_ABORTED_BY_CALLBACK for one taken off unfinished).
// A transfer that ended while the name of its host was still being looked
// up leaves the lookup's thread running the library's code after it: the
// library is then never unloaded.
void noteEndedTransfer(const CurlLibrary& library, CURL* easy, CURLcode result);

// Whether the library is mapped in this process now, and whether this build
// ever unloads it.
bool curlLibraryLoaded();
bool curlLibraryUnloads();

}  // namespace vessora::net
