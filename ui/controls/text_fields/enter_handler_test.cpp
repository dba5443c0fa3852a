/*
 * Sends key events through the application to both secure fields and checks who answers each key:
 * the owner's enterHandler or the field editor. The typed fixture focuses a field in a shown
 * window and enters "pw", so each test starts in the middle of an edit. The action log then tells
 * whether the editor ended the edit itself, since a swallowed or handled Return sends nothing.
 */
#include <gtest/gtest.h>

#include "platform/appkit/keyboard_layout.h"
#include "platform/appkit/test_support.h"
#include "ui/controls/text_fields/rounded_secured_text_field.h"
#include "ui/controls/text_fields/underline_secured_text_field.h"

namespace vessora {
namespace {

using appkit::EventType;
namespace key = appkit::keycode;

template <typename Field>
class SecureFieldReturnTest : public appkit::test::AppKitTest {
 protected:
  SecureFieldReturnTest() {
    field_->setFrame({0, 0, 200, 30});
    field_->setOnAction(log_.action());
    window_->contentView()->addSubview(field_);
    window_->makeFirstResponder(field_);
    for (std::uint16_t k : {key::p, key::w}) press(k);
  }
  void press(std::uint16_t keyCode) {
    appkit::Application::shared().sendEvent(
        appkit::KeyboardLayout::us().keyEvent(EventType::keyDown, window_, keyCode));
  }

  std::shared_ptr<appkit::Window> window_ = shownWindow();
  std::shared_ptr<Field> field_ = appkit::make<Field>();
  appkit::test::ActionLog log_;
};

using SecureFields = testing::Types<RoundedSecuredTextField, UnderlineSecuredTextField>;
TYPED_TEST_SUITE(SecureFieldReturnTest, SecureFields);

TYPED_TEST(SecureFieldReturnTest, ReturnGoesToTheHandlerOrIsSwallowed) {
  struct Case {
    std::optional<bool> handlerAnswer;  // none: no handler
    bool editingGoesOn;
  };
  for (const auto& c : {Case{std::nullopt, true}, Case{true, true}, Case{false, false}}) {
    SCOPED_TRACE(c.handlerAnswer ? (*c.handlerAnswer ? "handler answers true" : "handler answers false")
                                 : "no handler");
    // Puts the field back in editing whatever the round before did; the log is cleared afterwards,
    // so only this round's Return is counted.
    this->window_->makeFirstResponder(this->field_);
    this->log_.senders.clear();
    int calls = 0;
    this->field_->enterHandler = nullptr;
    if (c.handlerAnswer) {
      this->field_->enterHandler = [&calls, answer = *c.handlerAnswer] {
        ++calls;
        return answer;
      };
    }
    this->press(key::returnKey);
    EXPECT_EQ(calls, c.handlerAnswer ? 1 : 0);
    EXPECT_EQ(this->field_->stringValue(), "pw") << "no newline reaches the secret";
    EXPECT_EQ(this->field_->isEditing(), c.editingGoesOn);
    // Only the editor's own handling ends the edit and sends the action.
    EXPECT_EQ(this->log_.senders.size(), c.editingGoesOn ? 0u : 1u);
  }
}

TYPED_TEST(SecureFieldReturnTest, OtherKeysAndAHandlerThatDropsItselfAreSafe) {
  // The counter is shared, so it can still be read here after the handler and its captures are
  // gone.
  auto submits = std::make_shared<int>(0);
  this->field_->enterHandler = [this, submits] {
    this->field_->enterHandler = nullptr;  // a one-shot submit
    ++*submits;                            // its captures must outlive that
    return true;
  };
  this->press(key::returnKey);
  // The first Return dropped the handler, so this one is swallowed: the count stays 1 and the edit
  // goes on.
  this->press(key::returnKey);
  EXPECT_EQ(*submits, 1);
  this->press(key::deleteKey);
  EXPECT_EQ(this->field_->stringValue(), "p") << "the editor keeps its other commands";
  this->press(key::tab);
  EXPECT_FALSE(this->field_->isEditing());
  // The one action comes from Tab ending the edit; neither Return sent any.
  EXPECT_EQ(this->log_.senders.size(), 1u);
}

}  // namespace
}  // namespace vessora
