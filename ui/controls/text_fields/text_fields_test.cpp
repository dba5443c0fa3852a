/*
 * Tests the centring cell and the dynamic, edit, advanced and hyperlink fields. Nearly all of it
 * calls layout() or the mouse handlers directly on a field that is in no window, then reads back
 * font, colour or tracking areas. The edit field's test is the exception: its commands go to the
 * first responder, so it needs a shown window and a recording responder. Click reports are counted
 * by one small delegate that serves both clickable fields.
 */
#include <gtest/gtest.h>

#include "platform/appkit/test_support.h"
#include "platform/quartz/font.h"
#include "ui/controls/text_fields/advanced_text_field.h"
#include "ui/controls/text_fields/custom_text_field_cell.h"
#include "ui/controls/text_fields/dynamic_text_field.h"
#include "ui/controls/text_fields/edit_text_field.h"
#include "ui/controls/text_fields/hyperlink_text_field.h"

namespace vessora {
namespace {

using appkit::Event;
using appkit::EventType;
using appkit::Rect;
using quartz::Color;

class TextFieldsTest : public appkit::test::AppKitTest {};

TEST_F(TextFieldsTest, CustomCellCentresItsTextLineForDrawingAndEditing) {
  auto cell = appkit::make<CustomTextFieldCell>();
  cell->setStringValue("Centred");
  // Read after the text is set, since the cell's size depends on its content.
  const double lineHeight = cell->cellSize().height;
  // The frame is 23 points taller than the line, so half of that, 11.5, lies below the text. The
  // odd number also shows that the offset is not rounded to whole points.
  const Rect frame{0, 0, 120, lineHeight + 23};
  const Rect expected{0, 11.5, 120, lineHeight};
  EXPECT_EQ(cell->centredRect(frame), expected);
  EXPECT_EQ(cell->editingRectForBounds(frame), expected);
}

TEST_F(TextFieldsTest, DynamicFieldThatFitsKeepsItsFontAndSettles) {
  auto field = appkit::make<DynamicTextField>(Rect{0, 0, 300, 40});
  field->setFont(*quartz::Font::named("Spartan-Regular", 12));
  field->setStringValue("Paris");
  // The fitting happens in layout(), so the font and the flag mean something only after this call.
  field->layout();
  EXPECT_EQ(field->font().pointSize, 12);
  EXPECT_FALSE(field->sizeNotOkay());
}

TEST_F(TextFieldsTest, DynamicFieldShrinksStepByStepAndStopsTwoUnderTheMinimum) {
  // Far too small for the text at any size the field will try, so the steps run to their lower
  // limit.
  auto field = appkit::make<DynamicTextField>(Rect{0, 0, 10, 8});
  field->setFont(*quartz::Font::named("Spartan-Regular", 12));
  field->setStringValue("A city name far too long for its cell");
  field->layout();
  // The font goes from 12 down to 3 and stops there with the text still too long, which is why
  // sizeNotOkay() stays true.
  EXPECT_EQ(field->font().pointSize, 3);
  EXPECT_EQ(field->font().name, "Spartan-Regular");
  EXPECT_TRUE(field->sizeNotOkay());
}

TEST_F(TextFieldsTest, ADynamicFieldWrapsAndShrinksOnlyWhenItsLinesOverflowItsHeight) {
  const auto font = *quartz::Font::named("Spartan-Regular", 13);
  // The box is measured in lines of the real font, so it holds three of them at size 13 whatever
  // that font's metrics are.
  const double line = quartz::fontMetrics(font).lineHeight;
  const struct {
    std::string text;
    bool shrinks;
  } cases[] = {{"A dialog text of a few words that takes two lines in this field.", false},
               {"A dialog text far too long for three lines of this field: it goes on and on about the plan, the "
                "servers, the traffic left and what to do next, and then it says it all once more in other words.",
                true}};
  for (const auto& [text, shrinks] : cases) {
    SCOPED_TRACE(text);
    auto field = appkit::make<DynamicTextField>(Rect{0, 0, 240, 3 * line});
    field->setFont(font);
    field->setStringValue(text);
    field->layout();
    // The first text takes two of the three lines and must keep size 13; the second needs more
    // than three and must end below it.
    EXPECT_EQ(field->font().pointSize < 13, shrinks);
    EXPECT_EQ(field->sizeNotOkay(), false) << "settles at a size whose lines fit";
    // In AppKit an empty expansion frame means that no text is cut off and no expansion tooltip is
    // needed.
    EXPECT_EQ(field->expansionFrameWithFrame(field->frame()), Rect{});
  }
}

TEST_F(TextFieldsTest, DynamicFieldStopsWhenNoSmallerFontCanBeMade) {
  struct Case {
    const char* fontName;
    double minimum;
    double startSize;
  };
  // No such face; and a minimum that never stops the steps before the size
  // runs out.
  for (auto [name, minimum, start] : {Case{"Spartan-Nonexistent", 5, 12}, Case{"Spartan-Regular", -100, 4}}) {
    // With the missing face no smaller font can be made at all. With a minimum of -100 the size
    // falls from 4 to nothing long before the limit, so only the lack of a usable font can end the
    // steps.
    SCOPED_TRACE(name);
    auto field = appkit::make<DynamicTextField>(Rect{0, 0, 10, 40});
    field->fontName = name;
    field->minimumFontSize = minimum;
    field->setFont(*quartz::Font::named("Spartan-Regular", start));
    field->setStringValue("A city name far too long for its cell");
    field->layout();
    // Only the range is checked: the field must keep a font of positive size, no larger than the
    // one it started with.
    EXPECT_GT(field->font().pointSize, 0);
    EXPECT_LE(field->font().pointSize, start);
  }
}

TEST_F(TextFieldsTest, EditFieldSendsEditingCommandsForItsCommandKeys) {
  auto window = shownWindow();
  auto field = appkit::make<EditTextField>(Rect{0, 0, 100, 20});
  window->contentView()->addSubview(field);
  // Stands in for the view that has the keys. It is not the edit field, so a command recorded here
  // was sent on by the field to the first responder.
  struct FirstResponder : appkit::test::ActionRecorder {
    bool acceptsFirstResponder() const override { return true; }
  };
  auto responder = appkit::make<FirstResponder>();
  // Names the actions the recorder answers to, one for each command in the table below.
  for (const char* action : {"selectAll:", "undo:", "cut:", "copy:", "paste:", "redo:"}) responder->handle(action);
  ASSERT_TRUE(window->makeFirstResponder(responder));

  struct Case {
    appkit::ModifierFlags modifiers;
    std::uint16_t keyCode;
    const char* action;  // none: passed to the text field
  };
  using namespace appkit::modifier;
  // Key code 6 appears twice, as Shift turns undo into redo. The last three rows must send
  // nothing: Option added to the copy keys, Control in place of Command, and a key that has no
  // command.
  const Case cases[] = {
      {command, 0, "selectAll:"}, {command, 6, "undo:"},     {command, 7, "cut:"},
      {command, 8, "copy:"},      {command, 9, "paste:"},    {shift | command, 6, "redo:"},
      {option | command, 8, nullptr}, {control, 8, nullptr}, {command, 1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keyCode);
    // Cleared for each case, so the comparison below sees only what this key sent.
    responder->received.clear();
    const bool handled =
        field->performKeyEquivalent(Event::key(EventType::keyDown, window, c.keyCode, "", c.modifiers));
    if (c.action) {
      EXPECT_TRUE(handled);
      EXPECT_EQ(responder->received, std::vector<appkit::Action>{c.action});
      EXPECT_EQ(responder->senders.back(), field);
    } else {
      // The returned value is not checked here, because for these keys it is the text field's own
      // answer.
      EXPECT_TRUE(responder->received.empty());
    }
  }
  responder->received.clear();
  // The same key and modifier sent copy as a key-down above, so the event type is the only
  // difference.
  field->performKeyEquivalent(Event::key(EventType::keyUp, window, 8, "", command));
  EXPECT_TRUE(responder->received.empty()) << "only key-downs count";
}

// Separate counters show which of the two delegate methods was called.
struct Clicks : AdvancedTextFieldDelegate, HyperlinkTextFieldDelegate {
  void textFieldClicked(AdvancedTextField&) override { ++advanced; }
  void hyperlinkTextFieldClicked(HyperlinkTextField&) override { ++links; }
  int advanced = 0;
  int links = 0;
};

TEST_F(TextFieldsTest, AdvancedFieldReportsClicksAndLightsUpOnlyWithADelegate) {
  auto field = appkit::make<AdvancedTextField>();
  EXPECT_FALSE(field->isEditable());
  EXPECT_FALSE(field->translatesAutoresizingMaskIntoConstraints());
  field->setTextColor(Color::black());
  // The handlers are called directly, so this one event serves for entering, leaving and clicking
  // alike.
  const auto at = Event::mouse(EventType::mouseEntered, nullptr, {});

  field->mouseEntered(at);
  EXPECT_EQ(field->textColor(), Color::black()) << "no delegate, no colour change";
  auto clicks = std::make_shared<Clicks>();
  field->setAdvancedDelegate(clicks);
  // The delegate is already set here, so the missing hand cursor is the only reason for the click
  // to be ignored.
  field->mouseDown(at);
  EXPECT_EQ(clicks->advanced, 0) << "without the hand cursor clicks are ignored";
  field->setUseHandCursor(true);
  field->mouseDown(at);
  EXPECT_EQ(clicks->advanced, 1);
  field->mouseEntered(at);
  EXPECT_EQ(field->textColor(), Color::white());
  field->mouseExited(at);
  EXPECT_EQ(field->textColor(), AdvancedTextField::normalTextColor);

  // Two frames in turn: after each change there must be exactly one tracking area, matching the
  // new bounds, so the old one has to be replaced rather than added to.
  for (Rect frame : {Rect{0, 0, 50, 10}, Rect{0, 0, 80, 12}}) {
    field->setFrame(frame);
    ASSERT_EQ(field->trackingAreas().size(), 1u);
    EXPECT_EQ(field->trackingAreas().front()->rect(), field->bounds());
    EXPECT_EQ(field->trackingAreas().front()->options(), 0x81u);
  }
}

TEST_F(TextFieldsTest, HyperlinkShowsItsLinkInTheNormalOrHoveredColour) {
  auto field = appkit::make<HyperlinkTextField>(Rect{}, std::nullopt, appkit::TextAlignment::center);
  EXPECT_EQ(field->alignment(), appkit::TextAlignment::center);
  // The third argument is the hover colour and the fourth the normal one. With no normal colour
  // given, the field falls back to its default.
  field->setup("Forgot password?", std::nullopt, Color::systemRed(), std::nullopt);
  const auto at = Event::mouse(EventType::mouseEntered, nullptr, {});
  EXPECT_EQ(field->stringValue(), "Forgot password?");
  EXPECT_EQ(field->textColor(), HyperlinkTextField::defaultLinkColor);
  EXPECT_FALSE(field->isUnderlined());
  field->mouseEntered(at);
  EXPECT_EQ(field->textColor(), HyperlinkTextField::defaultLinkColor) << "the setup's hover colour is not kept";

  field->setup("Terms", true, std::nullopt, Color::black());
  // Hovering takes its colour from this member, so it is set directly rather than through setup().
  field->hoveredColor = Color::white();
  EXPECT_TRUE(field->isUnderlined());
  field->mouseEntered(at);
  EXPECT_EQ(field->textColor(), Color::white());
  field->mouseExited(at);
  EXPECT_EQ(field->textColor(), Color::black());

  auto clicks = std::make_shared<Clicks>();
  // No delegate is set yet, so this click must pass without a report; the count of 1 below comes
  // from the second click alone.
  field->mouseDown(at);
  field->setHyperlinkDelegate(clicks);
  field->mouseDown(at);
  EXPECT_EQ(clicks->links, 1);

  field->setFrame({0, 0, 60, 14});
  field->layout();
  // A second layout at the same size must leave one tracking area, not two.
  field->layout();
  ASSERT_EQ(field->trackingAreas().size(), 1u);
  EXPECT_EQ(field->trackingAreas().front()->rect(), field->bounds());
}

}  // namespace
}  // namespace vessora
