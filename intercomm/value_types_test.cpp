/*
 * Checks how two value types archive themselves and when they count as valid, including archives
 * with missing or mistyped fields.
 */
#include <gtest/gtest.h>

#include "intercomm/hardware_port.h"
#include "intercomm/interface_configuration.h"

namespace vessora {
namespace {

TEST(HardwarePortTest, ArchivesUnderItsKeysAndIsValidOnlyWithBothNames) {
  HardwarePort port("Ethernet", "en0");
  ipc::ArchivedObject archive = port.encode();
  EXPECT_EQ(archive.className, "HardwarePort");
  EXPECT_EQ(archive.fields, (ipc::Dictionary{{"port", "Ethernet"}, {"device", "en0"}}));
  EXPECT_EQ(HardwarePort::decode(archive), port);

  EXPECT_TRUE(port.isValid());
  EXPECT_FALSE(HardwarePort("Ethernet", "").isValid());
  EXPECT_FALSE(HardwarePort("", "en0").isValid());
  EXPECT_TRUE(HardwarePort::supportsSecureCoding);
}

TEST(InterfaceConfigurationTest, MissingOrNonTextKeysDecodeAsEmpty) {
  auto configuration = InterfaceConfiguration::decode({"InterfaceConfiguration", {{"device", "utun2"}, {"inet", "10.8.0.6"}}});
  EXPECT_EQ(configuration.inet6(), "");
  EXPECT_TRUE(configuration.isValid());

  // An integer and an array stand where text belongs; both read as empty instead of failing, which
  // leaves a device without an address, hence not valid.
  auto odd = InterfaceConfiguration::decode(
      {"InterfaceConfiguration", {{"device", "utun2"}, {"inet", std::int64_t{4}}, {"inet6", ipc::Array{}}}});
  EXPECT_EQ(odd, InterfaceConfiguration("utun2", "", ""));
  EXPECT_FALSE(odd.isValid());

  InterfaceConfiguration full("en0", "192.168.1.2", "fe80::1");
  EXPECT_EQ(InterfaceConfiguration::decode(full.encode()), full);
  // One address of either family is enough, but the device is required, as the next line shows.
  EXPECT_TRUE(InterfaceConfiguration("en0", "", "fe80::1").isValid());
  EXPECT_FALSE(InterfaceConfiguration("", "192.168.1.2", "").isValid());
}

}  // namespace
}  // namespace vessora
