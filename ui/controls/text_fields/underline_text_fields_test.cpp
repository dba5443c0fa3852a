/*
 * Runs one set of checks against both underlined fields, the plain and the secured one, through a
 * typed fixture. The fixture lays a single field out in a shown window. The editing test moves the
 * focus and sends key events through the shared application, so the line's colour is seen as the
 * outcome of focus and editing, not of calls to the field's delegate methods.
 */
#include <gtest/gtest.h>

#include "platform/appkit/field_editor.h"
#include "platform/appkit/keyboard_layout.h"
#include "platform/appkit/test_support.h"
#include "ui/controls/text_fields/underline_secured_text_field.h"
#include "ui/controls/text_fields/underline_text_field.h"

namespace vessora {
namespace {

using appkit::EventType;
using quartz::Color;
namespace key = appkit::keycode;

const Color kResting = Color::rgb255(45, 51, 82);
const Color kEditing = Color::rgb255(40, 215, 153);

// The base class depends on the type parameter, so the tests have to reach its members through
// this->.
template <typename Field>
class UnderlineFieldTest : public appkit::test::AppKitTest {
 protected:
  UnderlineFieldTest() {
    window_->contentView()->addSubview(field_);
    // The field does not turn its autoresizing mask into constraints, so position and size must
    // come from here. The width of 180 is what the line's expected frame is measured against.
    appkit::LayoutConstraint::activate({
        field_->leadingAnchor().equalTo(window_->contentView()->leadingAnchor(), 20),
        field_->topAnchor().equalTo(window_->contentView()->topAnchor(), 20),
        field_->widthAnchor().equalToConstant(180),
        field_->heightAnchor().equalToConstant(30),
    });
    // Layout runs now, so that a test can read resolved frames straight away.
    window_->updateIfNeeded();
  }
  void press(std::uint16_t keyCode) {
    appkit::Application::shared().sendEvent(
        appkit::KeyboardLayout::us().keyEvent(EventType::keyDown, window_, keyCode));
  }
  std::optional<Color> line() const { return field_->bottomLineView()->layer()->backgroundColor(); }

  std::shared_ptr<appkit::Window> window_ = shownWindow();
  std::shared_ptr<Field> field_ = appkit::make<Field>();
};

using UnderlineFields = testing::Types<UnderlineTextField, UnderlineSecuredTextField>;
TYPED_TEST_SUITE(UnderlineFieldTest, UnderlineFields);

TYPED_TEST(UnderlineFieldTest, WhiteBorderlessTextOverATwoPointLine) {
  auto& field = *this->field_;
  EXPECT_TRUE(field.isEditable());
  EXPECT_FALSE(field.isBezeled());
  EXPECT_FALSE(field.drawsBackground());
  EXPECT_FALSE(field.translatesAutoresizingMaskIntoConstraints());
  EXPECT_EQ(field.focusRingType(), appkit::FocusRingType::none);
  EXPECT_TRUE(field.usesSingleLineMode());
  EXPECT_EQ(field.textColor(), Color::white());
  EXPECT_EQ(field.font(), quartz::Font::namedOrSystem("Spartan-Regular", 14));
  EXPECT_EQ(field.delegate().get(), static_cast<appkit::TextFieldDelegate*>(&field));

  auto lineView = field.bottomLineView();
  EXPECT_EQ(lineView->superview().get(), &field);
  EXPECT_FALSE(lineView->translatesAutoresizingMaskIntoConstraints());
  EXPECT_EQ(lineView->frame(), (appkit::Rect{0, 0, 180, 2})) << "along the bottom edge, full width";
  EXPECT_TRUE(lineView->wantsLayer());
  EXPECT_EQ(this->line(), kResting);

  // Passing false asks only for an editor that exists already; the test expects one without having
  // moved the focus itself.
  auto editor = this->window_->fieldEditor(false);
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->insertionPointColor(), Color::white());
  EXPECT_EQ(editor->alignment(), appkit::TextAlignment::center);
}

TYPED_TEST(UnderlineFieldTest, LineTurnsGreenWithTheFirstKeyAndRestsWhenEditingEnds) {
  auto& field = *this->field_;
  ASSERT_TRUE(this->window_->makeFirstResponder(this->field_));
  EXPECT_EQ(this->line(), kResting) << "focus alone";
  this->press(key::j);
  EXPECT_EQ(this->line(), kEditing);
  this->press(key::o);
  EXPECT_EQ(this->line(), kEditing);
  // Tab ends the edit instead of adding a character, so the line rests again.
  this->press(key::tab);
  EXPECT_EQ(this->line(), kResting);

  // An owner's mark lasts until the next edit, which replaces it.
  field.setUnderlineColor(Color::systemRed());
  EXPECT_EQ(this->line(), Color::systemRed());
  // Clearing the mark brings back the resting colour; it does not leave the line without one.
  field.setUnderlineColor(std::nullopt);
  EXPECT_EQ(this->line(), kResting);
  field.setUnderlineColor(Color::systemRed());
  // The field still holds "jo" from the first edit. Focusing it again selects that text, so the
  // next key gives "e" and not "joe".
  this->window_->makeFirstResponder(this->field_);
  this->press(key::e);
  EXPECT_EQ(this->line(), kEditing);
  this->window_->makeFirstResponder(nullptr);
  EXPECT_EQ(this->line(), kResting) << "focus leaving ends the edit";
  EXPECT_EQ(field.stringValue(), "e") << "focus selected the whole text, the key replaced it";
}

TYPED_TEST(UnderlineFieldTest, PlaceholderIsSetInItsColourAndRemovedWithNone) {
  auto& field = *this->field_;
  field.setPlaceholder("E-mail");
  EXPECT_EQ(field.placeholderString(), "E-mail");
  EXPECT_EQ(field.placeholderColor(), Color::rgb255(173, 179, 210));
  field.setPlaceholder(std::nullopt);
  // With no placeholder the string reads as empty, while the colour reads as absent.
  EXPECT_EQ(field.placeholderString(), "");
  EXPECT_EQ(field.placeholderColor(), std::nullopt);
}

}  // namespace
}  // namespace vessora
