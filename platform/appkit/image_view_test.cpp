/*
 * Checks an image view's placement arithmetic and its tinting of template images. Placement is
 * read from imageRect, while tinting is checked by displaying the view and looking at the image
 * recorded in its layer.
 */
#include "platform/appkit/image_view.h"

#include <gtest/gtest.h>

#include "platform/quartz/graphics_context.h"
#include "platform/quartz/image.h"

namespace vessora::appkit {
namespace {

std::shared_ptr<const quartz::Image> square(double side, bool isTemplate = false) {
  return quartz::Image::drawn(
      {side, side}, [&](quartz::GraphicsContext& c) { c.fillRect({0, 0, side, side}); }, isTemplate);
}

// A side of 40 exceeds the height of 20, so scaling down uses min(40/40, 20/40) = 0.5, giving a
// 20-point square at x = 20 - 10 = 10. With no scaling it stays 40 tall and is centred at y = 10 -
// 20 = -10, overflowing both edges.
TEST(ImageViewTest, ScalingPlacesTheImageInTheBounds) {
  struct Case {
    ImageScaling scaling;
    double side;
    Rect expected;
  };
  // In 40 x 20 bounds.
  const Case cases[] = {
      {ImageScaling::proportionallyDown, 10, {15, 5, 10, 10}},  // small: left alone
      {ImageScaling::proportionallyDown, 40, {10, 0, 20, 20}},  // large: shrunk
      {ImageScaling::proportionallyUpOrDown, 10, {10, 0, 20, 20}},
      {ImageScaling::axesIndependently, 10, {0, 0, 40, 20}},
      {ImageScaling::none, 40, {0, -10, 40, 40}},
  };
  for (const Case& c : cases) {
    auto view = ImageView::withImage(square(c.side));
    view->setFrame({0, 0, 40, 20});
    view->setImageScaling(c.scaling);
    EXPECT_EQ(view->imageRect(), c.expected) << static_cast<int>(c.scaling) << " side " << c.side;
  }
  EXPECT_EQ(ImageView::withImage(square(12))->intrinsicContentSize(), (Size{12, 12}));
  EXPECT_EQ(make<ImageView>()->intrinsicContentSize().width, View::noIntrinsicMetric);
}

TEST(ImageViewTest, TemplateImagesTakeTheTintWhenOneIsSet) {
  auto view = ImageView::withImage(square(10, true));
  view->setFrame({0, 0, 10, 10});
  // Displays any pending change first, then returns the image of the first recorded operation, or
  // null when nothing was drawn.
  auto drawnImage = [&] {
    view->displayIfNeeded();
    const auto contents = view->layer()->contents();
    return contents && !contents->operations().empty() ? contents->operations().front().image : nullptr;
  };
  ASSERT_TRUE(drawnImage());
  // Compares pointers: without a tint the very same image object is drawn.
  EXPECT_TRUE(drawnImage() == view->image()) << "no tint: drawn as it is";
  view->setContentTintColor(quartz::Color::rgb255(255, 0, 0));
  const auto tinted = drawnImage();
  ASSERT_TRUE(tinted);
  EXPECT_FALSE(tinted->isTemplate());
  EXPECT_NE(tinted, view->image());
}

}  // namespace
}  // namespace vessora::appkit
