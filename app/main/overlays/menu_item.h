#pragma once

#include <array>

namespace vessora {

// The rows of the menu page, in the order shown; a row's index is the
// item's.
enum class MenuItem { preferences, undock, contactUs, logout };

inline constexpr std::array<MenuItem, 4> allMenuItems{MenuItem::preferences, MenuItem::undock, MenuItem::contactUs,
                                                      MenuItem::logout};

// The localisation key of a row's title. The window-style row names the
// move it makes: undock while docked (or with no stored settings), dock
// while undocked.
const char* menuItemTitleKey(MenuItem item, bool docked);

}  // namespace vessora
