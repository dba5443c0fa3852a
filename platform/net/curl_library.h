#pragma once

// The transfer library's calls, reached through a table filled when it is
// first needed: the library and the two dozen it pulls in are then not
// mapped and relocated as every program that links this layer starts, but
// by the first URL or transfer, or by an HTTP client's worker soon after
// the client is made.
#ifndef CURL_DISABLE_TYPECHECK
#define CURL_DISABLE_TYPECHECK
#endif
#include <curl/curl.h>

namespace vessora::net {

struct CurlLibrary {
  CURLcode (*global_init)(long flags);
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

// Loaded on the first call, from any thread; none when the library is
// missing or lacks a call (each caller then fails as a transfer that cannot
// start does).
const CurlLibrary* curlLibrary();

}  // namespace vessora::net
