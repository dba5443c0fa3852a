/*
 * Tests the search field's look, its two images and what it reports to its owner. The fixture puts
 * a field of fixed size in a shown window and gives it an Owner that records each call. Typing
 * goes through the application as key events, and rest() moves the test clock on by the typing
 * pause, so a test decides exactly when a delayed report falls due. The fixture holds the only
 * lasting strong reference to the owner, which lets the last test drop it and go on using the
 * field.
 */
#include "ui/controls/text_fields/search_field.h"

#include <gtest/gtest.h>

#include "platform/appkit/keyboard_layout.h"
#include "platform/appkit/test_support.h"
#include "platform/quartz/font.h"
#include "platform/quartz/graphics_context.h"
#include "platform/quartz/image.h"

namespace vessora {
namespace {

using appkit::EventType;
using quartz::Color;
namespace key = appkit::keycode;

// Keeps every query in order and counts the cancels, so a test can tell a missing report from a
// repeated one.
struct Owner : SearchFieldOutput {
  void queryChanged(const std::string& query) override { queries.push_back(query); }
  void searchCancelled() override { ++cancels; }
  std::vector<std::string> queries;
  int cancels = 0;
};

class SearchFieldTest : public appkit::test::AppKitTest {
 protected:
  // The field starts with a zero frame and is placed by constraints alone, so it needs this
  // position and size, and the layout pass at the end, before a test can read frames or click.
  SearchFieldTest() {
    window_->contentView()->addSubview(field_);
    appkit::LayoutConstraint::activate({
        field_->leadingAnchor().equalTo(window_->contentView()->leadingAnchor(), 10),
        field_->topAnchor().equalTo(window_->contentView()->topAnchor(), 10),
        field_->widthAnchor().equalToConstant(200),
        field_->heightAnchor().equalToConstant(24),
    });
    window_->updateIfNeeded();
  }
  void type(std::initializer_list<std::uint16_t> keys) {
    for (auto k : keys) {
      appkit::Application::shared().sendEvent(appkit::KeyboardLayout::us().keyEvent(EventType::keyDown, window_, k));
    }
  }
  void rest() { clock_.advance(dispatch::seconds(appkit::SearchField::typingPause)); }

  std::shared_ptr<appkit::Window> window_ = shownWindow();
  std::shared_ptr<Owner> owner_ = std::make_shared<Owner>();
  // Members are initialised in the order they are declared, so this must stay below owner_, which
  // it is given.
  std::shared_ptr<SearchField> field_ = appkit::make<SearchField>(owner_);
};

TEST_F(SearchFieldTest, DarkRoundedBoxWithAClearCrossAtItsRightEdge) {
  EXPECT_EQ(field_->output(), owner_);
  EXPECT_FALSE(field_->translatesAutoresizingMaskIntoConstraints());
  EXPECT_EQ(field_->textColor(), Color::rgb255(124, 134, 186));
  EXPECT_FALSE(field_->sendsSearchStringImmediately());
  EXPECT_FALSE(field_->usesSingleLineMode());
  EXPECT_EQ(field_->font(), quartz::Font::namedOrSystem("Spartan-Regular", 12));
  EXPECT_EQ(field_->focusRingType(), appkit::FocusRingType::none);
  EXPECT_TRUE(field_->wantsLayer());
  EXPECT_EQ(field_->layer()->cornerRadius(), 5);
  EXPECT_EQ(field_->layer()->backgroundColor(), Color::rgb255(39, 45, 78));

  auto cross = field_->clearButton();
  ASSERT_TRUE(cross);
  EXPECT_EQ(cross->superview(), field_);
  EXPECT_FALSE(cross->isBordered());
  EXPECT_EQ(cross->layer()->backgroundColor(), Color::clear());
  // The right edge at 200 less the 7.5 inset and the 12 width puts x at 180.5; centring 12 points
  // in a height of 24 puts y at 6.
  EXPECT_EQ(cross->frame(), (appkit::Rect{200 - 7.5 - 12, 6, 12, 12}));
  EXPECT_FALSE(cross->isHiddenOrHasHiddenAncestor()) << "shown while the field is empty";
  // The bundle's cross, tinted and drawn into 12 by 12.
  auto image = cross->image();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size(), (quartz::Size{12, 12}));
  ASSERT_EQ(image->operations().size(), 1u);
  const auto& drawn = image->operations().front();
  EXPECT_EQ(drawn.rect, (quartz::Rect{0, 0, 12, 12}));
  ASSERT_TRUE(drawn.image);
  EXPECT_FALSE(drawn.image->isTemplate());
  // Tinting records two steps, the bundle's image and then the colour over it.
  ASSERT_EQ(drawn.image->operations().size(), 2u);
  ASSERT_TRUE(drawn.image->operations()[0].image);
  EXPECT_EQ(drawn.image->operations()[0].image->file(), quartz::Image::named("search_cancel")->file());
  EXPECT_EQ(drawn.image->operations()[1].color, Color::rgb255(122, 134, 190));
}

TEST_F(SearchFieldTest, MagnifierAtTheLeadingEdgeWithTheTextAfterIt) {
  auto cell = field_->searchFieldCell();
  ASSERT_TRUE(cell);
  // The bundle's magnifier, drawn untinted into 13 by 13.2.
  auto magnifier = cell->searchButtonImage();
  ASSERT_TRUE(magnifier);
  EXPECT_EQ(magnifier->size(), (quartz::Size{13.0, 13.2}));
  ASSERT_EQ(magnifier->operations().size(), 1u);
  const auto& drawn = magnifier->operations().front();
  EXPECT_EQ(drawn.rect, (quartz::Rect{0, 0, 13.0, 13.2}));
  ASSERT_TRUE(drawn.image);
  EXPECT_EQ(drawn.image->file(), quartz::Image::named("search")->file());

  const appkit::Rect bounds = field_->bounds();
  const auto button = cell->searchButtonRectForBounds(bounds);
  // Centred in the height of 24: the middle at 12 less half of 13.2 gives y = 5.4.
  EXPECT_EQ(button, (appkit::Rect{6, 12 - 6.6, 13.0, 13.2}));
  const auto text = cell->titleRectForBounds(bounds);
  EXPECT_DOUBLE_EQ(text.minX(), button.maxX() + 4);
  EXPECT_LT(text.maxX(), bounds.maxX());

  quartz::GraphicsContext context({200, 24});
  cell->drawInteriorWithFrame(bounds, *field_, context);
  ASSERT_FALSE(context.operations().empty());
  EXPECT_EQ(context.operations().front().image, magnifier);
  EXPECT_EQ(context.operations().front().rect, button);
}

TEST_F(SearchFieldTest, ReportsTheUntrimmedQueryOnceTypingRestsAndAgainOnReturn) {
  ASSERT_TRUE(window_->makeFirstResponder(field_));
  type({key::space, key::p, key::a});
  // Only half the pause passes before more keys follow, so the first burst must not be reported by
  // itself.
  clock_.advance(dispatch::seconds(appkit::SearchField::typingPause / 2));
  type({key::r, key::space});
  EXPECT_TRUE(owner_->queries.empty()) << "still typing";
  rest();
  // A single report holding both bursts, with the leading and trailing spaces kept.
  EXPECT_EQ(owner_->queries, std::vector<std::string>{" par "});
  // The clock does not move here, so the second report comes from Return itself.
  type({key::returnKey});
  EXPECT_EQ(owner_->queries, (std::vector<std::string>{" par ", " par "}));
  // A further pause adds nothing: Return leaves no delayed report behind.
  rest();
  EXPECT_EQ(owner_->queries.size(), 2u);
  EXPECT_EQ(owner_->cancels, 0);
}

TEST_F(SearchFieldTest, ClearCrossReportsOneCancelAndLeavesTheText) {
  // The empty text is a case of its own because the cross is shown, and must report, even when
  // there is nothing to clear.
  for (const char* text : {"Paris", ""}) {
    SCOPED_TRACE(text);
    // Both rounds share one owner, so the count starts again for each.
    owner_->cancels = 0;
    field_->setStringValue(text);
    // The middle of the 12 by 12 button, converted to window coordinates, which is what a null
    // view stands for in AppKit.
    click(window_, field_->clearButton()->convertPointToView({6, 6}, nullptr));
    EXPECT_EQ(owner_->cancels, 1);
    EXPECT_EQ(field_->stringValue(), text);
    EXPECT_TRUE(owner_->queries.empty());
  }
}

TEST_F(SearchFieldTest, AGoneOwnerIsNeitherKeptNorCalled) {
  std::weak_ptr<Owner> weak = owner_;
  owner_.reset();
  // Expires only if the field holds no strong reference to its owner.
  EXPECT_TRUE(weak.expired());
  ASSERT_TRUE(window_->makeFirstResponder(field_));
  // Return, the pause and the cross each reach for the owner, and each must cope with output()
  // being null.
  type({key::b, key::returnKey});
  rest();
  field_->clearButton()->performClick();
  EXPECT_EQ(field_->stringValue(), "b");
}

}  // namespace
}  // namespace vessora
