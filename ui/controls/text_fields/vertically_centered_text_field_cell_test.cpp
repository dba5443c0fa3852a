/*
 * Checks the centring arithmetic directly, without drawing anything.
 */
#include "ui/controls/text_fields/vertically_centered_text_field_cell.h"

#include <gtest/gtest.h>

#include "platform/appkit/test_support.h"

namespace vessora {
namespace {

class VerticallyCenteredCellTest : public appkit::test::AppKitTest {};

TEST_F(VerticallyCenteredCellTest, LeavesEqualSpaceAboveAndBelowTheLine) {
  auto cell = appkit::make<VerticallyCenteredTextFieldCell>();
  cell->setStringValue("Protocol");
  const double line = cell->cellSize().height;
  // The three heights give a gap of 15 on both sides, no gap, and an overhang of 3 on both sides.
  // The frame starts at y 10, so an origin lost in the calculation would show.
  for (double spare : {30.0, 0.0, -6.0}) {
    SCOPED_TRACE(spare);
    const appkit::Rect frame{4, 10, 90, line + spare};
    const appkit::Rect centred = cell->centredRect(frame);
    EXPECT_DOUBLE_EQ(centred.size.height, line);
    EXPECT_DOUBLE_EQ(centred.minY() - frame.minY(), frame.maxY() - centred.maxY());
    EXPECT_EQ(centred.minY() < frame.minY(), spare < 0) << "a text taller than its frame starts above it";
  }
}

}  // namespace
}  // namespace vessora
