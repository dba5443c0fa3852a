/*
 * Checks that revealing and hiding a password changes only how the text is drawn, and that the eye
 * button stays single, explained and in its place. Each test starts from a fresh field outside any
 * window, already given a text, placeholder, font, colour and bezel setting; expectLookKept reads
 * these back after a swap. The cell's class and echosBullets tell which kind of cell the flags
 * chose. Tests that need editing, layout or cursors add the field to a shown window themselves.
 */
#include "ui/controls/text_fields/password_text_field.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/appkit/test_support.h"
#include "platform/system/bundle.h"
#include "testing/temp_folder.h"
#include "platform/quartz/graphics_context.h"
#include "ui/controls/text_fields/password_cells.h"

namespace vessora {
namespace {

using quartz::Color;

class PasswordFieldTest : public appkit::test::AppKitTest {
 protected:
  PasswordFieldTest() {
    field_->setStringValue("s3cret");
    field_->setPlaceholderString("Password");
    field_->setFont(quartz::Font::system(15));
    field_->setTextColor(Color::white());
    field_->setBezeled(false);
  }
  // The cell is fetched anew here, because each swap replaces the object and an earlier reference
  // would show the old one.
  void expectLookKept() const {
    const auto& cell = *field_->cell();
    EXPECT_EQ(cell.stringValue(), "s3cret");
    EXPECT_EQ(cell.placeholderString(), "Password");
    EXPECT_EQ(cell.font(), quartz::Font::system(15));
    EXPECT_EQ(cell.textColor(), Color::white());
    EXPECT_FALSE(cell.isBezeled());
  }

  std::shared_ptr<PasswordTextField> field_ = appkit::make<PasswordTextField>(appkit::Rect{0, 0, 200, 30});
};

TEST_F(PasswordFieldTest, EyeSwapsTheCellKeepingTextFontAndFlags) {
  EXPECT_TRUE(std::dynamic_pointer_cast<PasswordTextFieldCell>(field_->cell()));
  EXPECT_TRUE(field_->cell()->echosBullets());
  auto eye = field_->visibilityButton();
  ASSERT_TRUE(eye);
  EXPECT_EQ(eye->superview(), field_);

  eye->performClick();
  EXPECT_TRUE(field_->passwordIsVisible());
  EXPECT_TRUE(std::dynamic_pointer_cast<PlainTextFieldCell>(field_->cell()));
  EXPECT_FALSE(field_->cell()->echosBullets());
  expectLookKept();

  eye->performClick();
  EXPECT_FALSE(field_->passwordIsVisible());
  EXPECT_TRUE(field_->cell()->echosBullets());
  expectLookKept();

  // The second click left the eye off; revealing from code changes the cell alone.
  field_->setPasswordIsVisible(true);
  EXPECT_EQ(eye->state(), appkit::ControlState::off) << "code leaves the eye as it was";
}

TEST_F(PasswordFieldTest, ModesWithoutTheEye) {
  field_->setAllowShowPassword(false);
  EXPECT_FALSE(field_->visibilityButton());
  field_->setPasswordIsVisible(true);
  EXPECT_TRUE(field_->cell()->echosBullets()) << "no reveal allowed: always bullets";

  field_->setAllowShowPassword(true);
  field_->setDisplayToggleButton(false);
  // Turning the button off swaps only the cell; this call is what takes the eye away.
  field_->configureVisibilityButton();
  EXPECT_FALSE(field_->visibilityButton());
  field_->setPasswordIsVisible(true);
  EXPECT_FALSE(field_->cell()->echosBullets());
  // With no eye to keep clear of, the cell is the base Cell and not PlainTextFieldCell.
  EXPECT_FALSE(std::dynamic_pointer_cast<PlainTextFieldCell>(field_->cell())) << "an ordinary text cell";
  expectLookKept();
}

TEST_F(PasswordFieldTest, EnteringAWindowHidesTheTextAndKeepsOneEye) {
  auto window = shownWindow({0, 0, 300, 100});
  field_->setPasswordIsVisible(true);
  // Each entry builds a new eye, so re-entering would pile them up if the old one were not
  // removed.
  for (int round = 0; round < 2; ++round) {
    window->contentView()->addSubview(field_);
    field_->removeFromSuperview();
  }
  window->contentView()->addSubview(field_);
  EXPECT_FALSE(field_->passwordIsVisible());
  // Counted among the subviews, since visibilityButton() knows only the latest eye.
  int eyes = 0;
  for (const auto& sub : field_->subviews()) eyes += std::dynamic_pointer_cast<PasswordVisibilityButton>(sub) != nullptr;
  EXPECT_EQ(eyes, 1);
}

TEST_F(PasswordFieldTest, RevealingWhileEditingEndsTheEditingFirst) {
  auto window = shownWindow({0, 0, 300, 100});
  field_->setEditable(true);
  field_->setSelectable(true);
  window->contentView()->addSubview(field_);
  ASSERT_TRUE(window->makeFirstResponder(field_));
  ASSERT_TRUE(field_->isEditing());
  field_->setPasswordIsVisible(true);
  EXPECT_FALSE(field_->isEditing());
  EXPECT_EQ(field_->stringValue(), "s3cret");
}

TEST_F(PasswordFieldTest, TheEyeExplainsItselfInTheBundlesLanguage) {
  EXPECT_EQ(field_->visibilityButton()->toolTip(), "Toggle password visibility") << "the key stands in for itself";

  testing::TempFolder folder;
  const auto bundle = folder.path() / "VessoraVPN.app";
  std::filesystem::create_directories(bundle / "Contents/Resources/en.lproj");
  std::ofstream(bundle / "Contents/Resources/en.lproj/Localizable.strings")
      << "\"Toggle password visibility\" = \"Show or hide the password\";\n";
  // The eye looks its tool tip up once, in setUp, so the bundle must be in place before the field
  // is made and can be taken away right after.
  system::Bundle::setMain(std::make_shared<system::Bundle>(bundle));
  auto field = appkit::make<PasswordTextField>(appkit::Rect{0, 0, 200, 30});
  system::Bundle::setMain(nullptr);
  EXPECT_EQ(field->visibilityButton()->toolTip(), "Show or hide the password");
}

TEST_F(PasswordFieldTest, TextStaysClearOfTheEye) {
  PasswordTextFieldCell cell;
  // The strip kept free is 1.25 times the height: 1.25 * 30 = 37.5, which leaves 62.5 of a width
  // of 100 and does not move the left edge.
  EXPECT_EQ(cell.editingRectForBounds({0, 0, 200, 30}).maxX(), 200 - 37.5);
  EXPECT_EQ(PlainTextFieldCell::textFrame({10, 0, 100, 30}), (appkit::Rect{10, 0, 62.5, 30}));
}

TEST_F(PasswordFieldTest, EyeDrawsOpenWhiteWithShadowOrStruckThroughAndHandCursor) {
  auto eye = field_->visibilityButton();
  // At 33 points wide the scale is 1, so path points equal the design coordinates with y raised by
  // 1: 5 becomes 6 and 5.21 becomes 6.21.
  eye->setFrame({0, 0, 33, 33});
  for (bool shown : {false, true}) {
    eye->setState(shown ? appkit::ControlState::on : appkit::ControlState::off);
    quartz::GraphicsContext context({33, 33});
    eye->draw(context, eye->bounds());
    // The outlines go into one path that is filled once, 4 of them for the open eye and 5 for the
    // struck one.
    ASSERT_EQ(context.operations().size(), 1u);
    const auto& fill = context.operations().front();
    EXPECT_EQ(fill.color, shown ? Color::white() : PasswordVisibilityButton::hiddenColor);
    EXPECT_EQ(fill.shadow.has_value(), shown);
    EXPECT_EQ(fill.path.subpathCount(), shown ? 4 : 5);
    EXPECT_EQ(fill.path.elements().front().points[0], (shown ? quartz::Point{16.01, 6} : quartz::Point{25.12, 6.21}));
  }

  auto window = shownWindow({0, 0, 300, 100});
  window->contentView()->addSubview(field_);
  appkit::LayoutConstraint::activate({field_->widthAnchor().equalToConstant(200),
                                      field_->heightAnchor().equalToConstant(30)});
  // Frames follow the constraints only after this layout pass: 0.8 * 30 = 24 for the eye.
  window->contentView()->layoutSubtreeIfNeeded();
  const auto fieldFrame = field_->convertRectToView(field_->bounds(), nullptr);
  const auto eyeFrame = field_->visibilityButton()->convertRectToView(field_->visibilityButton()->bounds(), nullptr);
  EXPECT_EQ(eyeFrame.size, (appkit::Size{24, 24})) << "square, 0.8 of the field's height";
  EXPECT_EQ(eyeFrame.maxX(), fieldFrame.maxX() - 2);
  EXPECT_EQ(eyeFrame.midY(), fieldFrame.midY());
  EXPECT_EQ(window->cursorAt({eyeFrame.midX(), eyeFrame.midY()}), appkit::Cursor::pointingHand);
  EXPECT_EQ(window->cursorAt({fieldFrame.minX() + 20, fieldFrame.midY()}), appkit::Cursor::arrow);
}

}  // namespace
}  // namespace vessora
