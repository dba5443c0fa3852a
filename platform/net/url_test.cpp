/*
 * Checks parsing, path appending and query replacement on literal URLs, without using the network.
 */
#include "platform/net/url.h"

#include <gtest/gtest.h>

namespace vessora::net {
namespace {

TEST(URLTest, ParsesAbsoluteURLsAndRejectsOthers) {
  EXPECT_TRUE(URL::parse("https://api.example.net/"));
  EXPECT_TRUE(URL::parse("https://127.0.0.1:8443/v1/login"));
  EXPECT_FALSE(URL::parse("https://bad host/"));
  // Without a scheme the text is relative, and no default scheme is filled in.
  EXPECT_FALSE(URL::parse("v1/login"));
  EXPECT_FALSE(URL::parse(""));
}

TEST(URLTest, AppendingAPathAddsOneSeparatorAndKeepsInnerSlashes) {
  const auto base = URL::parse("https://api.example.net/");
  const auto noSlash = URL::parse("https://api.example.net/v1");
  ASSERT_TRUE(base && noSlash);
  // The base's closing slash serves as the separator, and the path's own closing slash survives.
  EXPECT_EQ(base->appendingPath("v1/get_customer_data/")->string(), "https://api.example.net/v1/get_customer_data/");
  EXPECT_EQ(noSlash->appendingPath("login")->string(), "https://api.example.net/v1/login");
  EXPECT_EQ(base->appendingPath("")->string(), base->string());
}

TEST(URLTest, QueryItemsReplaceTheQueryWithoutEncodingPercentTwice) {
  const auto url = URL::parse("https://api.example.net/v1/servers?old=1#top");
  ASSERT_TRUE(url);
  // The "%20" has to pass through unchanged while the bare space turns into one, and the item
  // without a value gets no "=".
  const auto changed = settingQueryItems(*url, {{"nodes", "all"}, {"ip", "a%20b c"}, {"flag", std::nullopt}});
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->query(), "nodes=all&ip=a%20b%20c&flag");
  EXPECT_EQ(settingQueryItems(*url, {})->query(), std::nullopt);
}

}  // namespace
}  // namespace vessora::net
