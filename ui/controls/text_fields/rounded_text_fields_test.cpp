/*
 * Tests how the plain and the secured rounded field look, draw, place their text and use the
 * window's field editor. The fixture owns one field of each kind, and three tests loop over both()
 * to put the two through the same steps. Where the expected values differ, as with font size or
 * text adjustment, a case table or a pointer comparison picks them. The drawing and geometry tests
 * need no window; the caret and typing tests add the fields to a shown one, since the editor
 * belongs to the window.
 */
#include <gtest/gtest.h>

#include <array>

#include "platform/appkit/field_editor.h"
#include "platform/appkit/keyboard_layout.h"
#include "platform/appkit/test_support.h"
#include "platform/quartz/graphics_context.h"
#include "ui/controls/text_fields/rounded_secured_text_field.h"
#include "ui/controls/text_fields/rounded_text_field.h"

namespace vessora {
namespace {

using appkit::Rect;
using quartz::Color;

// GoogleTest builds a new fixture for each test, so text, borders and bezels set on a field in one
// test do not reach the next.
class RoundedTextFieldsTest : public appkit::test::AppKitTest {
 protected:
  std::shared_ptr<RoundedTextField> plain_ = appkit::make<RoundedTextField>(Rect{0, 0, 200, 30});
  std::shared_ptr<RoundedSecuredTextField> secure_ = appkit::make<RoundedSecuredTextField>(Rect{0, 0, 200, 30});
  // Plain pointers, good only while the fixture holds the fields.
  std::array<appkit::TextField*, 2> both() const { return {plain_.get(), secure_.get()}; }
};

TEST_F(RoundedTextFieldsTest, BothFieldsAreBorderlessLightEditableAndTheirOwnDelegates) {
  // Read from an untouched text field, so the check below fails if a rounded field changes the
  // face and not just the size.
  const quartz::Font defaultFont = appkit::make<appkit::TextField>()->font();
  struct Case {
    appkit::TextField* field;
    // The same object as `field`, held as its delegate type so that it can be compared with
    // delegate().
    std::shared_ptr<appkit::TextFieldDelegate> self;
    double fontSize;
    bool singleLine;
  };
  for (const auto& c : {Case{plain_.get(), plain_, 14.0, true}, Case{secure_.get(), secure_, 12.0, false}}) {
    SCOPED_TRACE(c.fontSize);
    auto& field = *c.field;
    EXPECT_TRUE(field.isEditable());
    EXPECT_FALSE(field.isBezeled());
    EXPECT_FALSE(field.drawsBackground());
    EXPECT_FALSE(field.translatesAutoresizingMaskIntoConstraints());
    EXPECT_EQ(field.focusRingType(), appkit::FocusRingType::none);
    EXPECT_EQ(field.usesSingleLineMode(), c.singleLine);
    EXPECT_EQ(field.textColor(), Color::rgb255(173, 179, 210));
    EXPECT_EQ(field.font(), defaultFont.withSize(c.fontSize)) << "the same face, resized";
    EXPECT_EQ(field.delegate(), c.self);
    // One line that scrolls, whatever the owner asks of the cell.
    field.cell()->setWraps(true);
    field.cell()->setScrollable(false);
    EXPECT_FALSE(field.cell()->wraps());
    EXPECT_TRUE(field.cell()->isScrollable());
  }
  // The cast gives null for any other class of cell, so this shows that the field really uses its
  // own cell.
  EXPECT_TRUE(std::dynamic_pointer_cast<RoundedTextFieldCell>(plain_->cell()));
  EXPECT_TRUE(std::dynamic_pointer_cast<RoundedSecuredTextFieldCell>(secure_->cell()));
  EXPECT_TRUE(secure_->cell()->echosBullets());
}

TEST_F(RoundedTextFieldsTest, DrawsTheFilledBoxBeforeItsText) {
  for (appkit::TextField* field : both()) {
    field->setStringValue("abc");
    quartz::GraphicsContext context({200, 30});
    field->draw(context, field->bounds());
    // front() on an empty list would be undefined, so the test stops here if nothing was drawn.
    ASSERT_FALSE(context.operations().empty());
    const auto& box = context.operations().front();
    quartz::Path expected;
    expected.addRoundedRect({0, 1, 200, 29}, 13, 13);  // one point clear of the bottom edge
    EXPECT_EQ(box.kind, quartz::DrawOperation::Kind::fill);
    EXPECT_EQ(box.color, Color::rgb255(45, 51, 82));
    EXPECT_EQ(box.path, expected);
  }
}

TEST_F(RoundedTextFieldsTest, TextRectangleStartsTenInAndSitsHalfALineLowerWhenEmpty) {
  const Rect bounds{0, 0, 200, 30};
  for (appkit::TextField* field : both()) {
    const double adjustment = field == plain_.get() ? -3.5 : -3.0;
    SCOPED_TRACE(adjustment);
    auto& cell = *field->cell();
    cell.setPlaceholderString("Name");
    const Rect empty = cell.titleRectForBounds(bounds);
    // y grows upwards: raised by the adjustment, half a line down while empty.
    const double lineHeight = quartz::fontMetrics(cell.font()).lineHeight;
    // With no value the text height counts as 0, so y is 0 - adjustment - lineHeight / 2. For the
    // plain field and a line of 16 points that is 3.5 - 8 = -4.5.
    EXPECT_EQ(empty, (Rect{10, -adjustment - lineHeight / 2, 200, 30}));

    cell.setStringValue("Jane");
    const double textHeight = quartz::measureText(cell.displayedText(), cell.font()).height;
    // With a height of 0 the comparison below would pass even if typing moved nothing.
    ASSERT_GT(textHeight, 0);
    const Rect filled = cell.titleRectForBounds(bounds);
    EXPECT_EQ(filled.origin.x, 10);
    // Adjustment and line height are the same in both rectangles and cancel out, leaving half the
    // text height: text 16 points high sits 8 points higher than the empty field's.
    EXPECT_DOUBLE_EQ(filled.origin.y - empty.origin.y, textHeight / 2);
    EXPECT_EQ(filled.size, bounds.size);
    EXPECT_EQ(cell.editingRectForBounds(bounds), filled) << "editing uses the same rectangle";
    // x is absolute, not added to the base's own inset.
    cell.setBezeled(true);
    EXPECT_EQ(cell.titleRectForBounds(bounds).origin.x, 10);
  }
}

TEST_F(RoundedTextFieldsTest, EnteringAWindowColoursTheSharedCaretAndOnlyThePlainFieldCentresIt) {
  auto window = shownWindow();
  // The secured field has to go in first. The plain one centres the editor they share, so natural
  // alignment can only be checked before it enters.
  window->contentView()->addSubview(secure_);
  auto editor = window->fieldEditor(false);
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->insertionPointColor(), Color::rgb255(173, 179, 210));
  EXPECT_EQ(editor->alignment(), appkit::TextAlignment::natural);
  window->contentView()->addSubview(plain_);
  EXPECT_EQ(window->fieldEditor(false), editor) << "one editor for the window";
  EXPECT_EQ(editor->alignment(), appkit::TextAlignment::center);
}

TEST_F(RoundedTextFieldsTest, TypingClearsAnErrorBorder) {
  auto window = shownWindow();
  for (appkit::TextField* field : both()) {
    window->contentView()->addSubview(field->sharedAs<appkit::View>());
    field->layer()->setBorderColor(Color::systemRed());
    field->layer()->setBorderWidth(2);
    ASSERT_TRUE(window->makeFirstResponder(field->sharedAs<appkit::Responder>()));
    EXPECT_EQ(field->layer()->borderWidth(), 2) << "focus alone keeps it";
    // Sent through the application rather than by calling the delegate method, so the whole path
    // from key event to field is tested.
    appkit::Application::shared().sendEvent(
        appkit::KeyboardLayout::us().keyEvent(appkit::EventType::keyDown, window, appkit::keycode::k));
    // Shows that the key arrived, so the border below went because of typing.
    EXPECT_EQ(field->stringValue(), "k");
    EXPECT_EQ(field->layer()->borderWidth(), 0);
  }
}

}  // namespace
}  // namespace vessora
