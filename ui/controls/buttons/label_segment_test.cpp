/*
 * Checks how a label segment styles its views, when it builds them and how its factory applies one
 * style to several titles. The tests reach the label inside a view through labelOf, which also
 * expects it to be the container's only subview. CountingSegment overrides makeView to count
 * builds, which is how lazy creation becomes visible from outside.
 */
#include "ui/controls/buttons/label_segment.h"

#include <gtest/gtest.h>

#include "platform/appkit/test_support.h"
#include "platform/appkit/text_field.h"
#include "ui/controls/text_fields/custom_text_field_cell.h"

namespace vessora {
namespace {

using quartz::Color;
using quartz::Font;

class LabelSegmentTest : public appkit::test::AppKitTest {};

std::shared_ptr<appkit::TextField> labelOf(const std::shared_ptr<appkit::View>& container) {
  EXPECT_EQ(container->subviews().size(), 1u);
  // The cast gives null when the subview is not a text field, so a caller can assert on the
  // result.
  return std::dynamic_pointer_cast<appkit::TextField>(container->subviews().front());
}

class CountingSegment : public LabelSegment {
 public:
  using LabelSegment::LabelSegment;
  int made = 0;

 protected:
  std::shared_ptr<appkit::View> makeView(const std::optional<std::string>& text, Color background, const Font& font,
                                         Color textColor) override {
    // Counts and then defers to the real makeView, so the views under test are the ordinary ones.
    ++made;
    return LabelSegment::makeView(text, background, font, textColor);
  }
};

TEST_F(LabelSegmentTest, DefaultStylesInBothStates) {
  LabelSegment segment("General", 1);
  struct Case {
    std::shared_ptr<appkit::View> view;
    Font font;
  };
  // The two cases differ in the font weight alone; clear background and black text are the
  // defaults for both states.
  for (const auto& [view, font] : {Case{segment.normalView(), Font::system(13)},
                                   Case{segment.selectedView(), Font::system(13, Font::Weight::medium)}}) {
    EXPECT_EQ(view->layer()->backgroundColor(), Color::clear());
    auto label = labelOf(view);
    ASSERT_TRUE(label);
    EXPECT_TRUE(std::dynamic_pointer_cast<CustomTextFieldCell>(label->cell()));
    EXPECT_EQ(label->stringValue(), "General");
    EXPECT_EQ(label->font(), font);
    EXPECT_EQ(label->textColor(), Color::black());
    EXPECT_EQ(label->alignment(), appkit::TextAlignment::center);
    EXPECT_EQ(label->lineBreakMode(), appkit::LineBreakMode::truncatingTail);
    // The label is positioned by constraints, so its frame must not be turned into constraints of
    // its own.
    EXPECT_FALSE(label->translatesAutoresizingMaskIntoConstraints());
  }
  EXPECT_EQ(segment.normalView(), segment.normalView()) << "built once, then kept";
}

TEST_F(LabelSegmentTest, SizeComesFromTheSelectedViewOnly) {
  CountingSegment segment(std::nullopt, 1);
  // Both sides use the same stored view, so asking for the size and then for the view still counts
  // as one build.
  EXPECT_EQ(segment.intrinsicContentSize(), segment.selectedView()->intrinsicContentSize());
  EXPECT_EQ(segment.made, 1) << "the unselected view is not built to answer the size";
  EXPECT_EQ(labelOf(segment.selectedView())->stringValue(), "");

  auto replacement = appkit::make<appkit::View>();
  // The view is set before normalView() was ever called, so the getter returns it and the count
  // stays at 1.
  segment.setNormalView(replacement);
  EXPECT_EQ(segment.normalView(), replacement);
  EXPECT_EQ(segment.made, 1);
}

TEST_F(LabelSegmentTest, FactoryMakesOneSegmentPerTitleInOneStyle) {
  LabelSegment::Style style;
  style.selectedBackgroundColor = Color::rgb255(32, 40, 100);
  style.selectedTextColor = Color::white();
  auto segments = LabelSegment::segments({"Account", "Connection", "Logs"}, 2, style);
  ASSERT_EQ(segments.size(), 3u);
  const char* titles[] = {"Account", "Connection", "Logs"};
  for (size_t i = 0; i < 3; ++i) {
    // The factory returns base pointers but creates LabelSegment objects, which makes the static
    // cast valid.
    auto segment = std::static_pointer_cast<LabelSegment>(segments[i]);
    EXPECT_EQ(segment->text(), titles[i]);
    EXPECT_EQ(segment->numberOfLines(), 2);
    EXPECT_EQ(segment->selectedView()->layer()->backgroundColor(), Color::rgb255(32, 40, 100));
    EXPECT_EQ(labelOf(segment->selectedView())->textColor(), Color::white());
    // The style leaves the normal background unset, so the default stays clear next to the
    // coloured selected one.
    EXPECT_EQ(segment->normalView()->layer()->backgroundColor(), Color::clear());
  }
  EXPECT_TRUE(LabelSegment::segments({}, 1).empty());
}

}  // namespace
}  // namespace vessora
