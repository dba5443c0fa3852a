/*
 * Checks the four transitions against a table of expected animations, then checks what applying
 * one does to real layers. The table gives its expectations as functions of the width, so each
 * case runs at the first width, after a resize and after the container is gone, all with the same
 * transition object. The second test drives a manual clock and looks at the presentation layers in
 * the middle of the slide.
 */
#include "ui/navigation/stack_transition.h"

#include <gtest/gtest.h>

#include "platform/appkit/test_support.h"
#include "platform/quartz/timing_function.h"

namespace vessora {
namespace {

using quartz::Transform3D;

struct Expected {
  const char* keyPath;
  quartz::Value from, to;
  double duration;
};

// The assertions leave this helper but not the test calling it. The size check has to come first
// because it guards the indexing, and the cast check guards the reads below it.
void expectAnimations(const AnimationList& actual, const std::vector<Expected>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    auto a = std::dynamic_pointer_cast<quartz::BasicAnimation>(actual[i]);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->keyPath, expected[i].keyPath);
    EXPECT_EQ(a->fromValue, expected[i].from);
    EXPECT_EQ(a->toValue, expected[i].to);
    EXPECT_EQ(a->duration, expected[i].duration);
    EXPECT_EQ(a->timingFunction, quartz::TimingFunction::named(quartz::TimingFunction::Name::easeOut));
    EXPECT_EQ(a->fillMode, quartz::FillMode::forwards);
    EXPECT_FALSE(a->removedOnCompletion);
  }
}

Transform3D shift(double x) { return Transform3D::translation(x, 0, 0); }
const Transform3D I = Transform3D::identity();

TEST(StackTransition, SlidesAndFadesByTheContainerWidthReadAtEachCall) {
  auto container = appkit::make<appkit::View>(appkit::Rect{0, 0, 300, 200});
  struct Case {
    const char* name;
    // A pointer to the factory rather than a finished transition, so that the loop can give each
    // case a container of its own to resize and release.
    StackTransition (*make)(std::weak_ptr<appkit::View>);
    std::function<std::vector<Expected>(double w)> leaving, arriving;
  };
  // Read at w = 300, the content push expects the leaving view to go from 0 to -150 and the
  // arriving one from 300 to 0. Slides come before fades because the lists are compared by
  // position.
  const Case cases[] = {
      {"content push", contentPushTransition,
       [](double w) { return std::vector<Expected>{{"transform", I, shift(-w / 2), 0.25}}; },
       [](double w) { return std::vector<Expected>{{"transform", shift(w), I, 0.25}}; }},
      {"content pop", contentPopTransition,
       [](double w) { return std::vector<Expected>{{"transform", I, shift(w), 0.25}}; },
       [](double w) { return std::vector<Expected>{{"transform", shift(-w / 2), I, 0.25}}; }},
      {"bar push", barPushTransition,
       [](double w) { return std::vector<Expected>{{"transform", I, shift(-w / 2), 0.25}, {"opacity", 1.0, 0.0, 0.25}}; },
       [](double w) { return std::vector<Expected>{{"transform", shift(w / 2), I, 0.25}, {"opacity", 0.0, 1.0, 0.25}}; }},
      {"bar pop", barPopTransition,
       [](double w) { return std::vector<Expected>{{"transform", I, shift(w / 2), 0.35}, {"opacity", 1.0, 0.0, 0.25}}; },
       [](double w) { return std::vector<Expected>{{"transform", shift(-w / 2), I, 0.25}, {"opacity", 0.0, 1.0, 0.25}}; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto held = appkit::make<appkit::View>(appkit::Rect{0, 0, 300, 200});
    auto transition = c.make(held);
    // Null views are enough here: the transitions depend on the container and ignore both view
    // arguments.
    auto [leaving, arriving] = transition(nullptr, nullptr);
    expectAnimations(leaving, c.leaving(300));
    expectAnimations(arriving, c.arriving(300));

    // The same transition object must see the new width: a push's leaving slide now ends at -120
    // instead of -150.
    held->setFrameSize({240, 200});
    expectAnimations(transition(nullptr, nullptr).first, c.leaving(240));

    // Once the container is gone the slides stay in place; fades still run.
    held.reset();
    // With its last strong reference dropped the container cannot be locked, so the width counts
    // as 0 and every slide runs from identity to identity.
    auto [gone, back] = transition(nullptr, nullptr);
    expectAnimations(gone, c.leaving(0));
    expectAnimations(back, c.arriving(0));
  }
}

TEST(StackTransition, ApplyingAnimatesBothLayersWithoutKeys) {
  dispatch::ManualClockScope clock;
  auto container = appkit::make<appkit::View>(appkit::Rect{0, 0, 100, 10});
  auto leaving = appkit::make<appkit::View>(appkit::Rect{0, 0, 10, 10});
  auto arriving = appkit::make<appkit::View>(appkit::Rect{0, 0, 10, 10});
  applyTransition(leaving, arriving, barPushTransition(container));
  EXPECT_TRUE(leaving->wantsLayer());
  EXPECT_TRUE(arriving->wantsLayer());
  // The animations are running, but having been added without keys they are not listed.
  EXPECT_TRUE(leaving->layer()->animationKeys().empty());

  // Half of the 0.25 s that the bar push's slides and fades last, so all of them are still under
  // way.
  clock.advance(dispatch::seconds(0.125));
  auto out = leaving->layer()->presentationLayer();
  auto in = arriving->layer()->presentationLayer();
  // Element 12 is the horizontal offset. In a container 100 wide the old header is between 0 and
  // -50 and the new one between 50 and 0; ranges are used because the ease-out curve is not at its
  // midpoint at half time.
  EXPECT_LT(out->transform().m[12], 0);
  EXPECT_GT(out->transform().m[12], -50);
  EXPECT_GT(in->transform().m[12], 0);
  EXPECT_LT(in->transform().m[12], 50);
  EXPECT_LT(out->opacity(), 1);
  EXPECT_GT(in->opacity(), 0);
}

}  // namespace
}  // namespace vessora
