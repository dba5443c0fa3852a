/*
 * Builds two pages: the parts that frame a window, on a light background, and a menu with a
 * disabled row and a separator. A small local view paints nothing but a rounded path, so the
 * corner sets can be compared side by side.
 */
#include "ui/gallery/gallery_pages_frames.h"

#include "ui/gallery/gallery_canvas.h"

#include "platform/quartz/graphics_context.h"
#include "ui/controls/views/rounded_path.h"
#include "ui/controls/views/rounded_view.h"
#include "ui/controls/views/top_view.h"
#include "ui/menu/configuration.h"
#include "ui/menu/menu.h"

namespace vessora::gallery {

namespace {

using appkit::Rect;
using quartz::Color;

// A swatch showing which corners a set rounds.
class CornersSwatch : public appkit::View {
 public:
  explicit CornersSwatch(Corners corners) : corners_(corners) {}
  void draw(quartz::GraphicsContext& context, Rect) override {
    // The path is made from the current bounds at each draw, so it follows the frame that place
    // gives the swatch.
    const auto shape = roundedPath(bounds().size.width, bounds().size.height, corners_, 12);
    context.setFillColor(Color::rgb255(122, 134, 190));
    // The shape brings its own winding rule, as one outline can fill differently under another.
    context.fill(shape.cgPath(), shape.windingRule());
  }

 private:
  Corners corners_;
};

}  // namespace

std::shared_ptr<appkit::Window> frames(appkit::Size size) {
  auto w = pageWindow(size, Color::rgb255(236, 236, 236));
  // Hung from the top edge: in a page 160 high the bar spans y 120 to 160.
  place(w, appkit::make<TopView>(), {0, size.height - 40, size.width, 40});
  double x = 20;
  for (Corners corners : {Corners{}, Corners::bottomLeft | Corners::bottomRight,
                          Corners::topLeft | Corners::topRight, Corners::all}) {
    // Steps of 75 put the swatches at x = 20, 95, 170 and 245, so the last ends at 305 of 320.
    place(w, appkit::make<CornersSwatch>(corners), {x, 70, 60, 40});
    x += 75;
  }
  auto rounded = appkit::make<RoundedView>();
  place(w, rounded, {20, 10, 280, 44});
  auto inside = appkit::make<appkit::View>(Rect{0, 0, 280, 44});
  inside->layer()->setBackgroundColor(Color::rgb255(32, 40, 100));
  rounded->addSubview(inside);
  return w;
}

std::shared_ptr<appkit::Window> menuWithSeparator(appkit::Size size) {
  auto disabled = WindowMenuItem::general("WireGuard", nullptr, nullptr, true, nullptr);
  // Has to happen before the list below is made, because the list takes a copy of the item.
  disabled.isEnabled = false;
  auto menu = std::make_shared<Menu>(
      std::nullopt,
      std::vector<WindowMenuItem>{WindowMenuItem::general("IKEv2", nullptr, nullptr, true, nullptr),
                                  WindowMenuItem::general("OpenVPN", nullptr, nullptr, true, nullptr),
                                  WindowMenuItem::separator(), disabled},
      std::make_shared<MenuConfiguration>());
  return menuPage(menu, 0, size);
}

}  // namespace vessora::gallery
