/*
 * Checks that only ASCII letters change: the two-byte Ü stays while BER becomes ber.
 */
#include "foundation/support/lowercased.h"

#include <gtest/gtest.h>

namespace vessora {
namespace {

TEST(LowercasedTest, LowersASCIILettersOnly) {
  EXPECT_EQ(lowercased("IPsec0 UDP-TCP"), "ipsec0 udp-tcp");
  EXPECT_EQ(lowercased("ÜBER"), "Über");
  EXPECT_EQ(lowercased(""), "");
}

}  // namespace
}  // namespace vessora
