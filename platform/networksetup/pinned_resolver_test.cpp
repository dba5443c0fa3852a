/*
 * Checks that the pinned text and the state behind it convert into each other without loss, and
 * that other files are not taken for pinned ones. It works on strings alone and touches no file.
 */
#include "platform/networksetup/pinned_resolver.h"

#include <gtest/gtest.h>

namespace vessora::netsetup {
namespace {

// Whatever the system's file held, pinning and then clearing every service
// gives it back byte for byte, and the pinned file alone is enough to do so.
TEST(PinnedResolver, ClearingEveryServiceGivesBackTheOriginalExactly) {
  // The awkward shapes are an empty file, one without a final newline and one with blank lines at
  // both ends.
  for (const std::string& original : {std::string(""), std::string("nameserver 10.0.0.1\n"),
                                     std::string("# dhcp\nsearch lan\nnameserver 10.0.0.1\noptions edns0"),
                                     std::string("\n\nnameserver ::1\n\n")}) {
    PinnedResolver pinned{original, {}};
    pinned.services["Ethernet"] = {"198.18.0.1", "198.18.0.2"};
    pinned.services["Wi-Fi"] = {"198.18.0.1"};
    auto read = PinnedResolver::read(pinned.render());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->services, pinned.services);
    read->services.clear();
    EXPECT_EQ(read->render(), original);
  }
}

TEST(PinnedResolver, PinnedFileUsesThePinnedServersAndKeepsOtherSettings) {
  PinnedResolver pinned{"# from dhcp\nnameserver 10.0.0.1\nsearch lan\n", {}};
  pinned.services["Wi-Fi 2"] = {"198.18.0.1", "198.18.0.2"};
  pinned.services["Ethernet"] = {"198.18.0.2", "203.0.113.9", "203.0.113.10"};
  const std::string text = pinned.render();
  EXPECT_NE(text.find("\nnameserver 198.18.0.2\nnameserver 203.0.113.9\nnameserver 203.0.113.10\nsearch lan\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("\nnameserver 10.0.0.1"), std::string::npos);
  // The server that found no place above is still kept for its service.
  EXPECT_EQ(PinnedResolver::read(text)->services.at("Wi-Fi 2"), (std::vector<std::string>{"198.18.0.1", "198.18.0.2"}));
}

TEST(PinnedResolver, FilesWeDidNotWriteAreNotPinned) {
  EXPECT_FALSE(PinnedResolver::read("nameserver 10.0.0.1\n"));
  EXPECT_FALSE(PinnedResolver::read(""));
}

}  // namespace
}  // namespace vessora::netsetup
