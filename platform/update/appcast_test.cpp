/*
 * Feeds small generated RSS documents to the appcast parser and checks which items survive, which
 * one is offered and how versions compare. feed() and item() build the XML, with defaults that
 * make a valid release, so a case spells out just the value it is about. The table tests print the
 * case with a failed expectation.
 */
#include "platform/update/appcast.h"

#include <gtest/gtest.h>

namespace vessora::update {
namespace {

// Binds the prefix "v" to the namespace the parser looks for; the elements that item() writes
// depend on that prefix.
std::string feed(const std::string& items) {
  return std::string("<?xml version=\"1.0\"?>\n<rss version=\"2.0\" xmlns:v=\"") + kFeedNamespace +
         "\"><channel><title>Updates</title>" + items + "</channel></rss>";
}

// The arguments go into the XML unescaped, so they must not contain markup characters. An empty
// `minimumSystem` leaves its element out altogether.
std::string item(const std::string& build, const std::string& minimumSystem = "",
                 const std::string& url = "https://updates.example/a.tar.gz", const std::string& length = "100") {
  std::string text = "<item><title>Release " + build + "</title><pubDate>Mon, 14 Dec 2026 10:00:00 +0000</pubDate>" +
                     "<v:build>" + build + "</v:build><v:shortVersion>1." + build + "</v:shortVersion>";
  if (!minimumSystem.empty()) text += "<v:minimumSystemVersion>" + minimumSystem + "</v:minimumSystemVersion>";
  text += "<v:releaseNotesLink>https://updates.example/notes.txt</v:releaseNotesLink>";
  text += "<enclosure url=\"" + url + "\" length=\"" + length + "\" type=\"application/octet-stream\" " +
          "v:signature=\"c2ln\"/></item>";
  return text;
}

TEST(AppcastTest, ReadsEveryFieldOfAnItem) {
  const auto items = parseAppcast(feed(item("42", "13.1")));
  ASSERT_TRUE(items.isSuccess());
  ASSERT_EQ(items->size(), 1u);
  const auto& found = items->front();
  EXPECT_EQ(found.build, "42");
  EXPECT_EQ(found.shortVersion, "1.42");
  EXPECT_EQ(found.minimumSystemVersion, "13.1");
  EXPECT_EQ(found.date, "Mon, 14 Dec 2026 10:00:00 +0000");
  EXPECT_EQ(found.releaseNotesLink, "https://updates.example/notes.txt");
  EXPECT_EQ(found.enclosure.url, "https://updates.example/a.tar.gz");
  EXPECT_EQ(found.enclosure.length, 100u);
  EXPECT_EQ(found.enclosure.signature, "c2ln");
}

TEST(AppcastTest, LeavesOutItemsThatCannotBeAReleaseOrFailsTheDocument) {
  // `parses` tells a rejected document from one that is accepted with its bad items left out;
  // `items` is compared only when the document parses.
  struct Case {
    const char* name;
    std::string xml;
    bool parses;
    std::size_t items;
  };
  // The huge length fits in 64 bits and so passes the number parser; it is the limit of 1073741824
  // bytes that refuses it. The foreign namespace case uses the same prefix "v" bound to another
  // URI, which shows that the URI decides and not the prefix.
  const Case cases[] = {
      {"http enclosure", feed(item("5", "", "http://updates.example/a.tar.gz")), true, 0},
      {"no length", feed(item("5", "", "https://u.example/a", "")), true, 0},
      {"negative length", feed(item("5", "", "https://u.example/a", "-3")), true, 0},
      {"huge length", feed(item("5", "", "https://u.example/a", "99999999999999")), true, 0},
      {"build not a version", feed(item("5a")), true, 0},
      {"minimum system not a version", feed(item("5", "ten")), true, 0},
      {"one good beside one bad", feed(item("5", "", "ftp://x/a") + item("6")), true, 1},
      {"not XML", "<rss><channel>", false, 0},
      {"not RSS", "<feed/>", false, 0},
      {"foreign namespace", "<rss xmlns:v=\"urn:other\"><channel>" + item("5") + "</channel></rss>", true, 0},
  };
  for (const auto& c : cases) {
    const auto items = parseAppcast(c.xml);
    EXPECT_EQ(items.isSuccess(), c.parses) << c.name;
    if (items.isSuccess()) {
      EXPECT_EQ(items->size(), c.items) << c.name;
    }
  }
}

TEST(AppcastTest, OffersTheHighestBuildAboveOursThatTheSystemMeets) {
  // The builds are out of order on purpose of the scan: from "7" on system "14.0", 9 is taken
  // first, 12 is skipped for its minimum system, 11 replaces 9, and 10.5 and 8 lose to 11.
  const auto items = *parseAppcast(feed(item("9") + item("12", "15.0") + item("11", "14.0") + item("10.5") +
                                        item("8")));
  struct Case {
    const char* current;
    const char* system;
    std::optional<std::string> offered;
  };
  const Case cases[] = {
      {"7", "14.0", "11"},       // 12 needs a newer system
      {"7", "15.1", "12"},
      {"11", "14.0", std::nullopt},  // the same build is no update
      {"13", "15.0", std::nullopt},  // everything is a downgrade
      {"10.4", "13.0", "10.5"},
      {"10.10", "13.0", std::nullopt},  // components compare as numbers
      {"not-a-build", "14.0", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto best = bestUpdate(items, c.current, c.system);
    // An absent offer is compared as nullopt, so a case can demand that nothing is offered.
    EXPECT_EQ(best ? std::optional(best->build) : std::nullopt, c.offered) << c.current << " on " << c.system;
  }
}

TEST(AppcastTest, ComparesVersionsByNumber) {
  EXPECT_LT(compareVersions("9", "10"), 0);
  EXPECT_EQ(compareVersions("1.0", "1"), 0);
  EXPECT_EQ(compareVersions("007", "7"), 0);
  EXPECT_GT(compareVersions("1.10", "1.9"), 0);
  // These 30-digit numbers exceed 64 bits and differ in the last digit alone, so a comparison
  // through integers or doubles would not tell them apart.
  EXPECT_GT(compareVersions("123456789012345678901234567890", "123456789012345678901234567889"), 0);
}

}  // namespace
}  // namespace vessora::update
