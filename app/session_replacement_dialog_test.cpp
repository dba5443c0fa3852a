/*
 * Drives the dialog through its real buttons and checks which callback hears which answer. Each
 * question gets a named callback that writes to one shared list, so the list shows the order of
 * the answers as well as their number.
 */
#include "app/session_replacement_dialog.h"

#include <gtest/gtest.h>

#include "platform/appkit/button.h"
#include "platform/appkit/test_support.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/window.h"

namespace vessora {
namespace {

using Answers = std::vector<std::string>;

class SessionReplacementDialogTest : public appkit::test::AppKitTest {
 protected:
  // The name tells questions apart: recording("link") called with true adds "link replace". The
  // callback writes to the fixture, so it must not outlive the test.
  std::function<void(bool)> recording(std::string name) {
    return [this, name](bool replace) { answers.push_back(name + (replace ? " replace" : " keep")); };
  }

  std::shared_ptr<SessionReplacementDialog> dialog = appkit::make<SessionReplacementDialog>();
  Answers answers;
};

TEST_F(SessionReplacementDialogTest, EachButtonAnswersOnceAndClosesTheQuestion) {
  struct Row {
    const char* button;
    const char* expected;
  };
  // Both rows use the same dialog, so the second also covers asking again after an answer.
  for (const Row& row : {Row{"replace", "link replace"}, Row{"keep", "link keep"}}) {
    SCOPED_TRACE(row.button);
    answers.clear();
    dialog->ask(recording("link"));
    ASSERT_TRUE(dialog->window());
    EXPECT_TRUE(dialog->window()->isVisible());
    EXPECT_TRUE(dialog->window()->isKeyWindow());
    EXPECT_FALSE(dialog->messageField()->stringValue().empty());
    EXPECT_TRUE(answers.empty()) << "nothing happens before the user answers";

    const auto& button = std::string(row.button) == "replace" ? dialog->replaceButton() : dialog->keepButton();
    button->performClick();
    // The second click finds no pending callback and must add nothing to the list.
    button->performClick();
    EXPECT_EQ(answers, Answers{row.expected});
    EXPECT_FALSE(dialog->window()->isVisible());
  }
}

TEST_F(SessionReplacementDialogTest, ANewerLinkReplacesAnOpenQuestionWhichCountsAsKeep) {
  dialog->ask(recording("first"));
  dialog->ask(recording("second"));
  // The first question is answered from within the second call to ask, before any button is
  // clicked.
  EXPECT_EQ(answers, Answers{"first keep"});
  EXPECT_TRUE(dialog->window()->isVisible());
  dialog->replaceButton()->performClick();
  EXPECT_EQ(answers, (Answers{"first keep", "second replace"}));
}

}  // namespace
}  // namespace vessora
