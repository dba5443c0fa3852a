/*
 * Checks the renderer through its public face: each test renders short Markdown and compares the
 * plain string, the runs, or both. Two helpers reduce the runs to lists that can be compared at
 * once, and a guard page catches reads past the end of the input. The tests share only constants,
 * so they can run in any order.
 */
#include "platform/markdown/markdown_renderer.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace vessora::markdown {
namespace {

const TextStyle kBody{"Spartan-Light", 14, quartz::Color::rgb255(122, 134, 190)};

// Takes one entry per run that has a target, in text order, so a link split over two looks would
// appear twice.
std::vector<std::string> links(const AttributedText& text) {
  std::vector<std::string> found;
  for (const auto& run : text.runs) {
    if (run.link) found.push_back(*run.link);
  }
  return found;
}

TEST(MarkdownRenderer, MarkersLeaveThePlainTextAndMarkTheirRuns) {
  const auto text = MarkdownRenderer(kBody).render("# Hi\n\nSome **bold** and *soft* `code`.");
  EXPECT_EQ(text.string, "Hi\n\nSome bold and soft code.");
  ASSERT_FALSE(text.runs.empty());
  EXPECT_EQ(text.runs.front().headingLevel, 1);
  // Each run must begin where the one before ended, and the sum must reach the string's size: no
  // gap and no overlap.
  std::size_t covered = 0;
  for (const auto& run : text.runs) {
    EXPECT_EQ(run.location, covered);
    EXPECT_EQ(run.style, kBody);
    covered += run.length;
    const auto part = text.string.substr(run.location, run.length);
    // Compares both ways: the word must be strong and nothing else may be, so a run that took in a
    // neighbouring space fails.
    EXPECT_EQ(run.strong, part == "bold") << part;
    EXPECT_EQ(run.emphasis, part == "soft") << part;
    EXPECT_EQ(run.code, part == "code") << part;
  }
  EXPECT_EQ(covered, text.string.size());
}

// The text of each run with its indent, in order.
std::vector<std::pair<std::string, int>> indentedPieces(const AttributedText& text) {
  std::vector<std::pair<std::string, int>> pieces;
  for (const auto& run : text.runs) pieces.emplace_back(text.string.substr(run.location, run.length), run.indent);
  return pieces;
}

TEST(MarkdownRenderer, BlocksStandApartAndListItemsCarryTheirMarkers) {
  // In the nested case the inner list counts for itself, and its end asks for a single break, as
  // the outer list is still open.
  const struct {
    std::string_view markdown;
    std::string plain;
  } cases[] = {
      {"One\ntwo.\n\nThree.", "One two.\n\nThree."},
      {"Intro:\n\n- one\n- two\n\nAfter.", "Intro:\n\n\u2022 one\n\u2022 two\n\nAfter."},
      {"3. c\n4. d", "3. c\n4. d"},
      {"- loose\n\n- items", "\u2022 loose\n\u2022 items"},
      {"- a\n  1. b\n  2. c\n- d", "\u2022 a\n1. b\n2. c\n\u2022 d"},
      {"> quoted\n\nplain", "quoted\n\nplain"},
      {"line  \nbreak", "line\nbreak"},
  };
  for (const auto& [markdown, plain] : cases) {
    EXPECT_EQ(MarkdownRenderer(kBody).render(markdown).string, plain) << markdown;
  }
}

TEST(MarkdownRenderer, ListTextSitsOneStepRightOfItsMarkerAndNestingStepsFurther) {
  const auto text = MarkdownRenderer(kBody).render("- **a**\n  - b\n\n> q\n\nc");
  // Breaks lie in the run of what follows them and at its indent: the quote's "\n\nq" is at 1,
  // "\n\nc" back at 0.
  EXPECT_EQ(indentedPieces(text), (std::vector<std::pair<std::string, int>>{
                                      {"\u2022 ", 0}, {"a", 1}, {"\n\u2022 ", 1}, {"b", 2}, {"\n\nq", 1},
                                      {"\n\nc", 0}}));
  EXPECT_FALSE(text.runs[0].strong) << "a marker takes no look of its item";
  EXPECT_TRUE(text.runs[1].strong);
}

// Text that ends where readable memory ends: a read past its end faults.
class TextBeforeAGuardPage {
 public:
  explicit TextBeforeAGuardPage(std::string_view text) : page_(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE))) {
    memory_ = static_cast<char*>(::mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ::mprotect(memory_ + page_, page_, PROT_NONE);
    // The text must fit in one page, or the copy would start before the mapping.
    std::memcpy(memory_ + page_ - text.size(), text.data(), text.size());
    view_ = std::string_view(memory_ + page_ - text.size(), text.size());
  }
  ~TextBeforeAGuardPage() { ::munmap(memory_, 2 * page_); }
  // Valid only while this object lives, as the destructor unmaps the pages.
  std::string_view view() const { return view_; }

 private:
  std::size_t page_;
  char* memory_;
  std::string_view view_;
};

TEST(MarkdownRenderer, ReadsNothingPastTheEndOfTheText) {
  const std::pair<std::string_view, std::string> cases[] = {{"1", "1"}, {"a\n12", "a 12"}, {"# x", "x"}};
  for (const auto& [text, plain] : cases) {
    const TextBeforeAGuardPage guarded(text);
    EXPECT_EQ(MarkdownRenderer(kBody).render(guarded.view()).string, plain) << text;
  }
}

TEST(MarkdownRenderer, RawHtmlStaysLiteralText) {
  const auto text = MarkdownRenderer(kBody).render("Hello <script>alert(1)</script> <b>x</b> &amp; &#65;");
  EXPECT_EQ(text.string, "Hello <script>alert(1)</script> <b>x</b> & A");
  for (const auto& run : text.runs) {
    EXPECT_FALSE(run.strong);
    EXPECT_FALSE(run.link);
  }
}

TEST(MarkdownRenderer, OnlyWebAndMailLinksStayActive) {
  const auto text = MarkdownRenderer(kBody).render(
      "[a](https://vessora.net/p) [b](javascript:alert(1)) [c](HTTP://x.y) [d](mailto:help@vessora.net) "
      "[e](file:///etc/passwd) [f](data:text/html,x) [g](/relative) [h](JavaScript:alert(1))");
  EXPECT_EQ(text.string, "a b c d e f g h");
  // The other five keep their text but add no entry here; a kept target stays as written, capitals
  // included.
  EXPECT_EQ(links(text), (std::vector<std::string>{"https://vessora.net/p", "HTTP://x.y", "mailto:help@vessora.net"}));
}

TEST(MarkdownRenderer, MarkupOnlyBodyGivesWhatIsLeft) {
  EXPECT_EQ(MarkdownRenderer(kBody).render("**").string, "**");
  // A rule adds no text and only asks for breaks, which are never written as nothing follows.
  EXPECT_EQ(MarkdownRenderer(kBody).render("---").string, "");
  EXPECT_EQ(MarkdownRenderer(kBody).render("").string, "");
}

}  // namespace
}  // namespace vessora::markdown
