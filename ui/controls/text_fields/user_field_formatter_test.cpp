/*
 * Tests the formatter in two ways: by direct calls, for its verdicts and for the text it
 * remembers, and through a real text field that receives key events. The second way shows that a
 * refused edit leaves both the field and the formatter at the last accepted text.
 */
#include "ui/controls/text_fields/user_field_formatter.h"

#include <gtest/gtest.h>

#include "platform/appkit/test_support.h"
#include "platform/appkit/text_field.h"

namespace vessora {
namespace {

TEST(UserFieldFormatterTest, JudgesOnlyTheTwoEndsOfTheProposedText) {
  struct Case {
    const char* proposed;
    bool valid;
  };
  // Some literals are split after a hex escape because the escape would otherwise swallow the
  // letters a and b as further hex digits.
  const Case cases[] = {
      {"ab@", true},
      {"john.doe-1_x@mail.io", true},
      {"two words", true},            // a space inside passes
      {"ab@ ", false},                // typed at the end
      {" ab", false},                 // pasted at the start
      {"ab\t", false},
      {"ab\xc3\xa9", false},          // é, one code point
      {"abe\xcc\x81", false},         // e followed by a combining acute accent
      {"\xcc\x81" "ab", false},       // a combining accent at the start
      {"\xc3\xa9" "ab", false},
      {"a\xc3\xa9" "b", true},
      {"ab!", false},
      {"@", true},
  };
  for (const auto& c : cases) {
    // Each row gets a new formatter, so a refused text must leave the remembered one empty.
    UserFieldFormatter formatter;
    EXPECT_EQ(formatter.isPartialStringValid(c.proposed), c.valid) << c.proposed;
    EXPECT_EQ(formatter.current(), c.valid ? c.proposed : "") << "only accepted text is remembered";
  }
}

TEST(UserFieldFormatterTest, ClearingIsAcceptedAndKeepsTheLastAcceptedText) {
  UserFieldFormatter formatter;
  ASSERT_TRUE(formatter.isPartialStringValid("amy@"));
  EXPECT_FALSE(formatter.isPartialStringValid("amy@ "));
  EXPECT_EQ(formatter.current(), "amy@");
  // Empty text is let through before anything is stored, so "amy@" stays remembered.
  EXPECT_TRUE(formatter.isPartialStringValid(""));
  EXPECT_EQ(formatter.current(), "amy@");
}

TEST(UserFieldFormatterTest, ShowsTextAsItIsAndOtherValuesAsTheLastAcceptedText) {
  UserFieldFormatter formatter;
  ASSERT_TRUE(formatter.isPartialStringValid("amy"));
  // The explicit std::string matters: a bare literal would be held as a const char* and take the
  // fallback path below.
  EXPECT_EQ(formatter.stringForObjectValue(std::string("bob")), "bob");
  EXPECT_EQ(formatter.stringForObjectValue(42), "amy");
  EXPECT_EQ(formatter.stringForObjectValue({}), "amy");
  std::any value;
  // This conversion does not judge the text, so the space at the end survives.
  EXPECT_TRUE(formatter.getObjectValue(value, "any text at all "));
  EXPECT_EQ(std::any_cast<std::string>(value), "any text at all ");
}

class UserFieldTypingTest : public appkit::test::AppKitTest {};

TEST_F(UserFieldTypingTest, ASpaceTypedAfterTheNameIsRefused) {
  auto window = shownWindow({0, 0, 300, 100});
  auto field = appkit::TextField::textFieldWithString("");
  field->setFrame({10, 40, 200, 24});
  window->contentView()->addSubview(field);
  auto formatter = appkit::make<UserFieldFormatter>();
  field->setFormatter(formatter);
  // The click lands inside the field and starts the editing that the keys need.
  click(window, {20, 50});
  for (const char* c : {"a", "b", "@", " "}) {
    appkit::Application::shared().sendEvent(appkit::Event::key(appkit::EventType::keyDown, window, 0, c));
  }
  // "a", "ab" and "ab@" were accepted in turn; "ab@ " ends in a space and was refused.
  EXPECT_EQ(field->stringValue(), "ab@");
  EXPECT_EQ(formatter->current(), "ab@");
}

}  // namespace
}  // namespace vessora
