#include "platform/base/deferred_library.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

// Libraries this test program does not link: their calls below reach them
// only through the stubs.
VESSORA_DEFERRED_LIBRARY(glib, "libglib-2.0.so.0")
VESSORA_DEFERRED_CALL(glib, g_strdup_printf)
VESSORA_DEFERRED_CALL(glib, g_free)
VESSORA_DEFERRED_LIBRARY(math, "libm.so.6")
VESSORA_DEFERRED_CALL(math, fma)
VESSORA_DEFERRED_LIBRARY(missing, "libvessora-never-installed.so.0")
VESSORA_DEFERRED_CALL(missing, vessora_never_defined)

extern "C" {
char* g_strdup_printf(const char* format, ...);
void g_free(void* memory);
int vessora_never_defined(int value);
}

namespace vessora {
namespace {

std::string printed(int number, double real, const char* text) {
  char* made = g_strdup_printf("%d %.3f %s", number, real, text);
  std::string copy = made;
  g_free(made);
  return copy;
}

// The first calls race on threads of their own: each binds (or finds bound)
// and must still see the integer, vector and variadic arguments its caller
// passed, as a direct call would.
TEST(DeferredLibrary, FirstCallsOnManyThreadsKeepTheirArguments) {
  constexpr int kThreads = 8;
  std::atomic<int> waiting{kThreads};
  std::vector<std::string> results(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) {
      }
      results[i] = printed(i, i + 0.25, "text");
    });
  }
  for (auto& thread : threads) thread.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(results[i], std::to_string(i) + " " + std::to_string(i) + ".250 text");
  }
}

TEST(DeferredLibrary, VectorArgumentsReachTheFunction) {
  volatile double a = 1.5, b = -4.0, c = 0.125;
  EXPECT_EQ(fma(a, b, c), -5.875);
  EXPECT_EQ(fma(c, c, a), 1.515625);
}

TEST(DeferredLibrary, MissingLibraryEndsTheProcessNamingTheCall) {
  EXPECT_DEATH(vessora_never_defined(1), "libvessora-never-installed.so.0: cannot bind vessora_never_defined");
}

}  // namespace
}  // namespace vessora
