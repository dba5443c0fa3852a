/*
 * Checks the editing shortcuts of the text fields at two levels. The first test calls
 * performKeyEquivalent directly on two fields and records which action reaches the first
 * responder. The second sends key events through the application and looks at the text and the
 * pasteboard. Both use a US or French layout to tell the character typed from the key pressed.
 */
#include <gtest/gtest.h>

#include "platform/appkit/field_editor.h"
#include "platform/appkit/keyboard_layout.h"
#include "platform/appkit/pasteboard.h"
#include "platform/appkit/test_support.h"
#include "ui/controls/text_fields/rounded_text_field.h"
#include "ui/controls/text_fields/underline_text_field.h"

namespace vessora {
namespace {

using appkit::EventType;
using appkit::KeyboardLayout;

class EditingKeysTest : public appkit::test::AppKitTest {};

// Must accept first responder status, since actions sent without a target start their search
// there.
struct FirstResponder : appkit::test::ActionRecorder {
  bool acceptsFirstResponder() const override { return true; }
};

// The rounded field reads the character a key types; the underline field
// reads which key it is. The same key presses, side by side.
TEST_F(EditingKeysTest, RoundedFieldGoesByCharacterUnderlineFieldByKey) {
  auto window = shownWindow();
  auto rounded = appkit::make<RoundedTextField>();
  auto underline = appkit::make<UnderlineTextField>();
  window->contentView()->addSubview(rounded);
  window->contentView()->addSubview(underline);
  auto responder = appkit::make<FirstResponder>();
  // All six actions get a handler, so an empty record below means that none of them was sent, not
  // that one went unanswered.
  for (const char* action : {"selectAll:", "undo:", "redo:", "cut:", "copy:", "paste:"}) responder->handle(action);
  ASSERT_TRUE(window->makeFirstResponder(responder));

  using namespace appkit::modifier;
  namespace key = appkit::keycode;
  const auto& us = KeyboardLayout::us();
  const auto& fr = KeyboardLayout::french();
  struct Case {
    const KeyboardLayout& layout;
    std::uint16_t keyCode;
    appkit::ModifierFlags modifiers;
    // Null in either column means that no action is sent and the call returns false.
    const char* byCharacter;  // the rounded field; none: left to the base
    const char* byKey;        // the underline field
  };
  // Rows with an extra Caps Lock, Option or Function flag expect nothing, as modifiers must match
  // exactly. In the French rows the columns part: key::q types "a", so the rounded field selects
  // all, while the underline field has no shortcut on that key.
  const Case cases[] = {
      {us, key::a, command, "selectAll:", "selectAll:"},
      {us, key::x, command, "cut:", "cut:"},
      {us, key::c, command, "copy:", "copy:"},
      {us, key::v, command, "paste:", "paste:"},
      {us, key::z, command, "undo:", "undo:"},
      {us, key::z, shift | command, "redo:", "redo:"},
      {us, key::c, capsLock | command, nullptr, nullptr},
      {us, key::z, capsLock | shift | command, nullptr, nullptr},
      {us, key::z, option | command, nullptr, nullptr},
      {us, key::c, shift | command, nullptr, nullptr},
      {us, key::c, control, nullptr, nullptr},
      {us, key::c, command | function, nullptr, nullptr},
      {us, key::s, command, nullptr, nullptr},
      // The key at the US Z position types "w" here, and the US W key "z".
      {fr, key::z, command, nullptr, "undo:"},
      {fr, key::w, command, "undo:", nullptr},
      {fr, key::z, shift | command, nullptr, "redo:"},
      {fr, key::w, shift | command, "redo:", nullptr},
      {fr, key::q, command, "selectAll:", nullptr},
      {fr, key::a, command, nullptr, "selectAll:"},
  };
  for (const auto& c : cases) {
    const auto event = c.layout.keyEvent(EventType::keyDown, window, c.keyCode, c.modifiers);
    // Names the failing row, since all cases share the same assertions.
    SCOPED_TRACE(testing::Message() << "key " << c.keyCode << " types \"" << event.charactersIgnoringModifiers
                                    << "\" with modifiers " << std::hex << c.modifiers);
    // Control is the common base that lets one loop drive both fields.
    const std::pair<appkit::Control*, const char*> fields[] = {{rounded.get(), c.byCharacter},
                                                               {underline.get(), c.byKey}};
    for (auto [field, expected] : fields) {
      // Cleared for each field, or the second would be judged by the action the first one sent.
      responder->received.clear();
      responder->senders.clear();
      const bool handled = field->performKeyEquivalent(event);
      if (expected) {
        EXPECT_TRUE(handled);
        EXPECT_EQ(responder->received, std::vector<appkit::Action>{expected});
        // The sender must be the field itself, not the responder that took the action.
        EXPECT_EQ(responder->senders.back().get(), field);
      } else {
        EXPECT_FALSE(handled);
        EXPECT_TRUE(responder->received.empty());
      }
    }
  }

  // The same key and modifiers as a working copy shortcut, but on release: only a key going down
  // may trigger it.
  const auto keyUp = us.keyEvent(EventType::keyUp, window, key::c, command);
  EXPECT_FALSE(rounded->performKeyEquivalent(keyUp));
  EXPECT_FALSE(underline->performKeyEquivalent(keyUp));
  // With its handler gone, copy still matches the shortcut but finds no taker, so the press must
  // be reported as unhandled.
  responder->removeActionHandler("copy:");
  const auto copy = us.keyEvent(EventType::keyDown, window, key::c, command);
  EXPECT_FALSE(rounded->performKeyEquivalent(copy)) << "nobody took the action";
  EXPECT_FALSE(underline->performKeyEquivalent(copy));
}

// From the keyboard to the pasteboard with no Edit menu in the application.
TEST_F(EditingKeysTest, CommandKeysEditTheTypedTextWithoutAMenu) {
  auto window = shownWindow();
  auto field = appkit::make<RoundedTextField>(appkit::Rect{0, 0, 200, 30});
  window->contentView()->addSubview(field);
  ASSERT_TRUE(window->makeFirstResponder(field));
  auto& app = appkit::Application::shared();
  // Guards the premise: with a main menu, its key equivalents could do the editing and hide a
  // field that does nothing.
  ASSERT_EQ(app.mainMenu(), nullptr);
  const auto& fr = KeyboardLayout::french();
  namespace key = appkit::keycode;
  // On the French layout these four keys type "m", "q", "z" and "e".
  for (std::uint16_t k : {key::semicolon, key::a, key::w, key::e}) app.sendEvent(fr.keyEvent(EventType::keyDown, window, k));
  EXPECT_EQ(field->stringValue(), "mqze");

  app.sendEvent(fr.keyEvent(EventType::keyDown, window, key::q, appkit::modifier::command));  // types "a"
  // Copy relies on the selection just made; the pasteboard then holds the whole text.
  app.sendEvent(fr.keyEvent(EventType::keyDown, window, key::c, appkit::modifier::command));
  EXPECT_EQ(appkit::Pasteboard::general().string(), "mqze");
  // The selection still covers all four letters after the copy, so the cut leaves the field empty.
  app.sendEvent(fr.keyEvent(EventType::keyDown, window, key::x, appkit::modifier::command));
  EXPECT_EQ(field->stringValue(), "");
  // Undo takes back the cut alone, not the typing before it, so the full text returns.
  app.sendEvent(fr.keyEvent(EventType::keyDown, window, key::w, appkit::modifier::command));  // types "z"
  EXPECT_EQ(field->stringValue(), "mqze");
}

}  // namespace
}  // namespace vessora
