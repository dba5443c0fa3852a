/*
 * Builds a thread's cache on its first call and destroys it, patterns included, at thread exit.
 */
#include "platform/quartz/shadow_cache.h"

namespace vessora::quartz {

ShadowCache& shadowCache() {
  static thread_local ShadowCache cache;
  return cache;
}

}  // namespace vessora::quartz
