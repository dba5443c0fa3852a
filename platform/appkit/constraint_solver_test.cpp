#include "platform/appkit/constraint_solver.h"

#include <gtest/gtest.h>

namespace vessora::appkit {
namespace {

using Relation = ConstraintSolver::Relation;
using Expr = ConstraintSolver::Expression;

// x - value, for "x == value" style rows.
Expr offset(ConstraintSolver::Variable x, double value) {
  Expr e;
  e.add(x, 1).constant = -value;
  return e;
}

TEST(ConstraintSolverTest, RequiredEqualitiesChainThroughVariables) {
  ConstraintSolver s;
  auto left = s.newVariable(), width = s.newVariable(), right = s.newVariable();
  ASSERT_TRUE(s.add(offset(left, 10), Relation::equal, 1000));
  ASSERT_TRUE(s.add(offset(width, 80), Relation::equal, 1000));
  Expr r;  // right == left + width
  r.add(right, 1).add(left, -1).add(width, -1);
  ASSERT_TRUE(s.add(r, Relation::equal, 1000));
  EXPECT_DOUBLE_EQ(s.value(right), 90);
}

TEST(ConstraintSolverTest, ContradictingRequiredConstraintIsRefusedAndLeavesTheSolution) {
  ConstraintSolver s;
  auto x = s.newVariable();
  ASSERT_TRUE(s.add(offset(x, 5), Relation::equal, 1000));
  EXPECT_FALSE(s.add(offset(x, 7), Relation::equal, 1000));
  EXPECT_FALSE(s.add(offset(x, 6), Relation::greaterThanOrEqual, 1000));
  EXPECT_DOUBLE_EQ(s.value(x), 5);
}

TEST(ConstraintSolverTest, ARefusedConstraintLeavesTheOptimumOfTheOthers) {
  // Looking for room for x >= 20 pushes x to its bound of 10 before the
  // constraint is given up; the weak wish for 8 must hold again after.
  ConstraintSolver s;
  auto x = s.newVariable(), y = s.newVariable();
  ASSERT_TRUE(s.add(offset(x, 10), Relation::lessThanOrEqual, 1000));
  ASSERT_TRUE(s.add(offset(x, 8), Relation::equal, 250));
  Expr sum;  // y == x + 1
  sum.add(y, 1).add(x, -1).constant = -1;
  ASSERT_TRUE(s.add(sum, Relation::equal, 1000));
  EXPECT_FALSE(s.add(offset(x, 20), Relation::greaterThanOrEqual, 1000));
  EXPECT_NEAR(s.value(x), 8, 1e-9);
  EXPECT_NEAR(s.value(y), 9, 1e-9);
  ASSERT_TRUE(s.add(offset(y, 6), Relation::lessThanOrEqual, 1000));
  EXPECT_NEAR(s.value(x), 5, 1e-9);
}

TEST(ConstraintSolverTest, AHigherPriorityWinsOverAnyNumberOfLowerOnes) {
  // `strongCount` wishes for 100 against `weakCount` wishes for 40; the
  // weak ones are added first, so the strong ones must pull the solution.
  struct Case {
    double strong;
    int strongCount;
    double weak;
    int weakCount;
    double expected;
  };
  for (const Case& c : {Case{750, 1, 250, 1, 100}, Case{250, 1, 750, 1, 40}, Case{999, 1, 1, 1, 100},
                        Case{751, 1, 750, 2, 100}, Case{500, 1, 250, 200, 100}, Case{250, 3, 250, 2, 100},
                        Case{1, 1, -250, 50, 100}}) {
    ConstraintSolver s;
    auto w = s.newVariable();
    for (int i = 0; i < c.weakCount; ++i) ASSERT_TRUE(s.add(offset(w, 40), Relation::equal, c.weak));
    for (int i = 0; i < c.strongCount; ++i) ASSERT_TRUE(s.add(offset(w, 100), Relation::equal, c.strong));
    EXPECT_NEAR(s.value(w), c.expected, 1e-9)
        << c.strongCount << " at " << c.strong << " vs " << c.weakCount << " at " << c.weak;
  }
}

TEST(ConstraintSolverTest, InequalitiesBoundWeakerEqualities) {
  // Hugging (w <= 50 at 250) loses to a required minimum, compression
  // resistance (w >= 50 at 750) beats a weak wish for less.
  ConstraintSolver s;
  auto w = s.newVariable();
  ASSERT_TRUE(s.add(offset(w, 70), Relation::greaterThanOrEqual, 1000));
  ASSERT_TRUE(s.add(offset(w, 50), Relation::lessThanOrEqual, 250));
  EXPECT_NEAR(s.value(w), 70, 1e-9);

  ConstraintSolver t;
  auto v = t.newVariable();
  ASSERT_TRUE(t.add(offset(v, 50), Relation::greaterThanOrEqual, 750));
  ASSERT_TRUE(t.add(offset(v, 0), Relation::equal, 1));
  EXPECT_NEAR(t.value(v), 50, 1e-9);
}

TEST(ConstraintSolverTest, TwoViewsOfDifferentHeightsCentredInAHuggingContainer) {
  // container top <= a.top, b.top; bottoms likewise; both centred; the
  // container hugs weakly. The taller view decides the container's height.
  ConstraintSolver s;
  auto top = s.newVariable(), height = s.newVariable();
  auto aTop = s.newVariable(), bTop = s.newVariable();
  const double aH = 20, bH = 40;
  for (auto [t, h] : {std::pair{aTop, aH}, std::pair{bTop, bH}}) {
    Expr centre;  // t + h/2 == top + height/2
    centre.add(t, 1).add(top, -1).add(height, -0.5).constant = h / 2;
    ASSERT_TRUE(s.add(centre, Relation::equal, 1000));
    Expr above;  // t - top >= 0
    above.add(t, 1).add(top, -1);
    ASSERT_TRUE(s.add(above, Relation::greaterThanOrEqual, 1000));
    Expr below;  // t + h <= top + height
    below.add(t, 1).add(top, -1).add(height, -1).constant = h;
    ASSERT_TRUE(s.add(below, Relation::lessThanOrEqual, 1000));
  }
  ASSERT_TRUE(s.add(offset(top, 0), Relation::equal, 1000));
  ASSERT_TRUE(s.add(offset(height, 0), Relation::equal, 250));
  EXPECT_NEAR(s.value(height), 40, 1e-9);
  EXPECT_NEAR(s.value(aTop), 10, 1e-9);
  EXPECT_NEAR(s.value(bTop), 0, 1e-9);
}

}  // namespace
}  // namespace vessora::appkit
