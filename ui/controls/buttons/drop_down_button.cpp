/*
 * Keeps a sort button's look in step with three inputs: its text, whether it is active and which
 * way its arrow points. The setters store their value and call updateTitle, which rebuilds the
 * whole title record and then pushes the same font, colour and arrow into the base button. The
 * constructor only stores the inputs, so the record is first filled when setUp runs.
 */
#include "ui/controls/buttons/drop_down_button.h"

#include <cmath>

#include "platform/quartz/graphics_context.h"

namespace vessora {

DropDownButton::DropDownButton(std::string text, bool isActive, bool arrowUp)
    : Button(appkit::Rect{}), text_(std::move(text)), isActive_(isActive), arrowUp_(arrowUp) {}

void DropDownButton::setUp() {
  Button::setUp();
  setTranslatesAutoresizingMaskIntoConstraints(false);
  setBordered(false);
  setWantsLayer(true);
  layer()->setBackgroundColor(quartz::Color::clear());
  updateTitle();
}

void DropDownButton::setActive(bool active) {
  isActive_ = active;
  updateTitle();
}

void DropDownButton::setArrowUp(bool up) {
  arrowUp_ = up;
  updateTitle();
}

// For a drawn arrow, up gives a base along y = 0 and the tip at {4, 5}; down gives a base along y
// = 5 and the tip at {4, 0}.
std::shared_ptr<const quartz::Image> DropDownButton::arrowImage(bool up) {
  if (auto bundled = quartz::Image::named(up ? "countryArrowUp" : "countryArrowDown")) return bundled;
  return quartz::Image::drawn(arrowSize, [up](quartz::GraphicsContext& context) {
    quartz::Path triangle;
    const double w = arrowSize.width, h = arrowSize.height;
    triangle.moveTo({0, up ? 0 : h});
    triangle.lineTo({w, up ? 0 : h});
    triangle.lineTo({w / 2, up ? h : 0});
    triangle.closeSubpath();
    context.setFillColor(quartz::Color::white());
    context.fill(triangle);
  });
}

void DropDownButton::updateTitle() {
  const quartz::Font font = quartz::Font::namedOrSystem("Spartan-SemiBold", 10.0);
  const double capHeight = quartz::fontMetrics(font).capHeight;
  // The arrow's y is half the rounded difference between cap height and arrow height, so it lands
  // on whole or half points: a cap height of 6.6 gives round(1.6) * 0.5 = 1.
  title_ = {text_, font, isActive_ ? quartz::Color::white() : inactiveColor, arrowImage(arrowUp_),
            {0, std::round(capHeight - arrowSize.height) * 0.5, arrowSize.width, arrowSize.height}};
  // Shown as text with the arrow after it.
  setTitle(text_ + " ");
  setFont(font);
  cell()->setTextColor(title_.color);
  setImage(title_.arrow);
  setImagePosition(appkit::ImagePosition::imageRight);
}

}  // namespace vessora
