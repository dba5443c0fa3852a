#include "platform/net/curl_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "platform/dispatch/clock.h"
#include "platform/net/url.h"

namespace vessora::net {
namespace {

// The unload runs on a worker once its time comes: given a while to.
bool loadedAfterAWhile() {
  for (int tries = 0; tries < 100 && curlLibraryLoaded(); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return curlLibraryLoaded();
}

bool mappedByTheLoader() {
  void* handle = ::dlopen("libcurl.so.4", RTLD_LAZY | RTLD_NOLOAD);
  if (handle) ::dlclose(handle);
  return handle != nullptr;
}

TEST(CurlLibraryTest, StaysLoadedThroughABurstOfUsesAndIsUnmappedAWhileAfterTheLast) {
  if (!curlLibraryUnloads()) GTEST_SKIP() << "this build keeps the library loaded";
  dispatch::ManualClockScope time;
  {
    const CurlUse use;
    ASSERT_TRUE(use);
    const CurlUse nested;
    EXPECT_TRUE(nested);
  }
  EXPECT_TRUE(mappedByTheLoader());
  time.advance(dispatch::seconds(4));
  // A use within the wait starts it anew.
  EXPECT_TRUE(URL::parse("https://api.example.net/v1"));
  time.advance(dispatch::seconds(4));
  EXPECT_TRUE(loadedAfterAWhile());
  time.advance(dispatch::seconds(1.5));
  EXPECT_FALSE(loadedAfterAWhile());
  EXPECT_FALSE(mappedByTheLoader());

  // Loaded again, and set up again, for the next use.
  const auto url = URL::parse("https://api.example.net/v1");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->host(), "api.example.net");
  EXPECT_TRUE(mappedByTheLoader());
}

// Each case in a process of its own: a pinned library stays for the rest of it.
TEST(CurlLibraryDeathTest, OnlyATransferThatEndedBeforeItsNameWasFoundKeepsTheLibraryForGood) {
  if (!curlLibraryUnloads()) GTEST_SKIP() << "this build keeps the library loaded";
  struct Case {
    const char* url;
    CURLcode result;
    bool keptLoaded;
  };
  for (const Case& c : {Case{"https://api.example.net/", CURLE_ABORTED_BY_CALLBACK, true},
                        Case{"https://api.example.net/", CURLE_OPERATION_TIMEDOUT, true},
                        Case{"https://api.example.net/", CURLE_COULDNT_RESOLVE_HOST, false},
                        Case{"https://api.example.net/", CURLE_OK, false}}) {
    EXPECT_EXIT(
        {
          dispatch::ManualClockScope time;
          {
            const CurlUse use;
            CURL* easy = use->easy_init();
            use->easy_setopt(easy, CURLOPT_URL, c.url);
            noteEndedTransfer(*use, easy, c.result);
            use->easy_cleanup(easy);
          }
          time.advance(dispatch::seconds(10));
          _exit(loadedAfterAWhile() ? 3 : 4);
        },
        ::testing::ExitedWithCode(c.keptLoaded ? 3 : 4), "")
        << c.url << " ended with " << c.result;
  }
}

}  // namespace
}  // namespace vessora::net
