#pragma once

#include <memory>

#include "platform/appkit/window.h"
#include "platform/quartz/color.h"

namespace vessora {
class Menu;
}

namespace vessora::gallery {

// The dark blue the kit's controls are made to stand on.
inline constexpr quartz::Color kPageBackground = quartz::Color::rgb255(32, 40, 100);

// A borderless window of one page's size, already on screen.
std::shared_ptr<appkit::Window> pageWindow(appkit::Size size, quartz::Color background = kPageBackground);

// Puts `view` at a fixed frame in the window's content.
void place(const std::shared_ptr<appkit::Window>& window, const std::shared_ptr<appkit::View>& view, appkit::Rect frame);

// An open popup menu is a child window, so its page is the menu's own
// window, opened as an owner opens it under a strip at the top of a host
// page: as wide as the strip (the page's width) and as tall as its rows
// (the page's height must say the same). The menu is kept for as long as
// the gallery runs.
std::shared_ptr<appkit::Window> menuPage(std::shared_ptr<Menu> menu, int selectedIndex, appkit::Size size);

// Moves the gallery's manual clock on and runs what fell due, so a page
// shows its controls after their animations.
void advance(double seconds);

}  // namespace vessora::gallery
