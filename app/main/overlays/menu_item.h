#pragma once

#include <array>

namespace vessora {

// The rows the menu page can show, in the order shown.
enum class MenuItem { preferences, undock, contactUs, logout };

inline constexpr std::array<MenuItem, 4> allMenuItems{MenuItem::preferences, MenuItem::undock, MenuItem::contactUs,
                                                      MenuItem::logout};

// The localisation key of a row's title. The window-style row names the
// move it makes: undock while docked (or with no stored settings), dock
// while undocked.
const char* menuItemTitleKey(MenuItem item, bool docked);

}  // namespace vessora
