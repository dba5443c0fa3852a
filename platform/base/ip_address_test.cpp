/*
 * Checks isIPAddress against literals it must take and near misses it must refuse, naming the text
 * that fails.
 */
#include "platform/base/ip_address.h"

#include <gtest/gtest.h>

namespace vessora {
namespace {

TEST(IPAddressTest, TakesNumericV4AndV6Addresses) {
  for (const char* address : {"10.0.0.1", "255.255.255.255", "::1", "2001:db8::1", "::ffff:192.0.2.1"}) {
    EXPECT_TRUE(isIPAddress(address)) << address;
  }
}

TEST(IPAddressTest, RefusesNamesAndMalformedAddresses) {
  // A port, brackets, a zone index or a leading space is enough to refuse an otherwise valid
  // address.
  for (const char* text : {"", "vessora.io", "10.0.0", "10.0.0.256", "10.0.0.1:53", "[::1]", "fe80::1%eth0", " 10.0.0.1"}) {
    EXPECT_FALSE(isIPAddress(text)) << text;
  }
}

}  // namespace
}  // namespace vessora
