/*
 * Draws the eye button from two sets of fixed outlines, one for each state. Drawing picks a set by
 * the button's state, scales its outlines from the 33-unit square to the current width, joins them
 * into one path and fills that once, so that inner outlines can cut holes in outer ones. setUp
 * strips the base button of border and image and leaves it the on/off state, which draw reads here
 * and the field's action reads on a click.
 */
#include "ui/controls/text_fields/password_visibility_button.h"

#include <vector>

#include "platform/quartz/graphics_context.h"
#include "platform/quartz/path.h"
#include "platform/system/bundle.h"

namespace vessora {

namespace {

using quartz::Point;

// One step of an icon outline in its 33-unit design square.
struct Step {
  char kind;  // 'M' move, 'L' line, 'C' curve (end, control 1, control 2), 'Z' close
  Point a{}, b{}, c{};
};
using Outline = std::vector<Step>;

// Four nested outlines: rim, gap, iris and pupil. Neighbours run in opposite directions, so either
// common fill rule leaves the second and fourth as holes.
const std::vector<Outline> kOpenEye{
    {{'M', {16.01, 5}}, {'C', {1, 15}, {7.27, 5}, {1, 12.63}}, {'C', {16.01, 25}, {1, 17.37}, {7.31, 25}},
     {'C', {31, 15}, {24.78, 25}, {31, 17.37}}, {'C', {16.01, 5}, {31, 12.63}, {24.81, 5}}, {'Z'}},
    {{'M', {16.01, 6.47}}, {'C', {29.47, 15}, {23.59, 6.47}, {29.47, 13.27}},
     {'C', {16.01, 23.53}, {29.47, 16.56}, {23.59, 23.53}}, {'C', {2.54, 15}, {8.41, 23.53}, {2.54, 16.56}},
     {'C', {16.01, 6.47}, {2.54, 13.27}, {8.41, 6.47}}, {'Z'}},
    {{'M', {16.01, 8.41}}, {'C', {9.73, 15}, {12.52, 8.41}, {9.75, 11.4}},
     {'C', {16.01, 21.59}, {9.72, 18.68}, {12.52, 21.59}}, {'C', {22.27, 15}, {19.46, 21.59}, {22.27, 18.68}},
     {'C', {16.01, 8.41}, {22.27, 11.4}, {19.46, 8.41}}, {'Z'}},
    {{'M', {16.02, 12.9}}, {'C', {18.02, 15}, {17.11, 12.9}, {18.02, 13.84}},
     {'C', {16.02, 17.1}, {18.02, 16.17}, {17.11, 17.1}}, {'C', {13.99, 15}, {14.9, 17.1}, {13.99, 16.17}},
     {'C', {16.02, 12.9}, {13.99, 13.84}, {14.9, 12.9}}, {'Z'}},
};

// The bar comes first, then two pieces each of rim and iris, cut back so that a gap stays on both
// sides of it. The bar's long edges lie at x + y of about 30.4 and 32.3, while the iris pieces end
// at about 28.7 and 34.
const std::vector<Outline> kStruckEye{
    {{'M', {25.12, 5.21}}, {'L', {6.03, 24.46}}, {'C', {6.03, 25.42}, {5.77, 24.72}, {5.77, 25.16}},
     {'C', {6.99, 25.42}, {6.3, 25.7}, {6.73, 25.69}}, {'L', {26.06, 6.17}},
     {'C', {26.06, 5.21}, {26.34, 5.9}, {26.36, 5.51}}, {'C', {25.12, 5.21}, {25.79, 4.92}, {25.38, 4.94}}, {'Z'}},
    {{'M', {16.14, 24.73}}, {'C', {31.27, 15.08}, {25.03, 24.73}, {31.27, 17.37}},
     {'C', {25.43, 8.27}, {31.27, 13.72}, {29.09, 10.59}}, {'L', {24.35, 9.36}},
     {'C', {29.73, 15.08}, {27.67, 11.38}, {29.73, 14.09}}, {'C', {16.14, 23.31}, {29.73, 16.58}, {23.83, 23.31}},
     {'C', {11.7, 22.53}, {14.51, 23.31}, {13.1, 23.02}}, {'L', {10.54, 23.69}},
     {'C', {16.14, 24.73}, {12.28, 24.33}, {14.07, 24.73}}, {'Z'}},
    {{'M', {16.14, 5.43}}, {'C', {1, 15.08}, {7.33, 5.43}, {1, 12.79}}, {'C', {7.04, 21.99}, {1, 16.45}, {3.27, 19.64}},
     {'L', {8.14, 20.88}}, {'C', {2.56, 15.08}, {4.68, 18.8}, {2.56, 15.99}},
     {'C', {16.14, 6.85}, {2.56, 13.4}, {8.48, 6.85}}, {'C', {20.89, 7.68}, {17.87, 6.85}, {19.41, 7.17}},
     {'L', {22.04, 6.51}}, {'C', {16.14, 5.43}, {20.25, 5.85}, {18.31, 5.43}}, {'Z'}},
    {{'M', {21.75, 12.25}}, {'L', {13.32, 20.75}}, {'C', {16.14, 21.44}, {14.17, 21.19}, {15.13, 21.44}},
     {'C', {22.47, 15.08}, {19.63, 21.44}, {22.47, 18.63}}, {'C', {21.75, 12.25}, {22.47, 14.06}, {22.21, 13.09}},
     {'Z'}},
    {{'M', {16.14, 8.71}}, {'C', {9.81, 15.08}, {12.62, 8.71}, {9.83, 11.61}},
     {'C', {10.6, 18.13}, {9.81, 16.19}, {10.09, 17.24}}, {'L', {19.13, 9.51}},
     {'C', {16.14, 8.71}, {18.25, 9.01}, {17.24, 8.71}}, {'Z'}},
};

// Adds 1 to y before scaling by k. In a button 24 wide k is 24 / 33, so (16.01, 5) lands at about
// (11.64, 4.36).
quartz::Path scaled(const Outline& outline, double k) {
  auto at = [k](Point p) { return Point{p.x * k, (p.y + 1) * k}; };
  quartz::Path path;
  for (const auto& s : outline) {
    switch (s.kind) {
      case 'M': path.moveTo(at(s.a)); break;
      case 'L': path.lineTo(at(s.a)); break;
      // Step stores the end point first; curveTo takes it last.
      case 'C': path.curveTo(at(s.b), at(s.c), at(s.a)); break;
      default: path.closeSubpath(); break;
    }
  }
  return path;
}

}  // namespace

void PasswordVisibilityButton::setUp() {
  Button::setUp();
  setTranslatesAutoresizingMaskIntoConstraints(false);
  setBordered(false);
  setImagePosition(appkit::ImagePosition::noImage);
  setContentTintColor(quartz::Color::clear());
  // A click flips the state between off and on, which picks the icon.
  setButtonType(appkit::ButtonType::onOff);
  // Translator's note: button used to toggle whether the password is shown
  // in the clear or obscured.
  setToolTip(system::Bundle::main()->localizedString(toolTipKey));
}

void PasswordVisibilityButton::resetCursorRects() {
  Button::resetCursorRects();
  addCursorRect(bounds(), appkit::Cursor::pointingHand);
}

void PasswordVisibilityButton::draw(quartz::GraphicsContext& context, appkit::Rect) {
  // Only the width counts, so the icon keeps its shape and fits when the button is square, as the
  // field's constraints make it.
  const double k = bounds().size.width / 33;
  const bool shown = state() == appkit::ControlState::on;
  // Saved and restored so the shadow and fill colour do not reach whatever is drawn next in this
  // context.
  context.saveGState();
  if (shown) context.setShadow(quartz::Shadow{{1, -1}, 1, quartz::Color::black().withAlpha(0.6)});
  context.setFillColor(shown ? quartz::Color::white() : hiddenColor);
  quartz::Path eye;
  for (const auto& outline : shown ? kOpenEye : kStruckEye) eye.addPath(scaled(outline, k));
  context.fill(eye);
  context.restoreGState();
}

}  // namespace vessora
