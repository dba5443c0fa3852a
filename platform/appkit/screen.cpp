/*
 * Keeps the list of added screens beside the main one and finds the screen that a rectangle mostly
 * lies on.
 */
#include "platform/appkit/screen.h"

#include <algorithm>
#include <deque>

namespace vessora::appkit {

namespace {
// A deque, so added screens keep their addresses.
std::deque<Screen>& addedScreens() {
  static std::deque<Screen> screens;
  return screens;
}
}  // namespace

Screen& Screen::add(Rect frame, double backingScaleFactor) {
  Screen& screen = addedScreens().emplace_back();
  screen.setFrame(frame);
  screen.setBackingScaleFactor(backingScaleFactor);
  return screen;
}

// Pointers and references to added screens, including those from an earlier screens() call, dangle
// after this.
void Screen::removeAdded() { addedScreens().clear(); }

std::vector<Screen*> Screen::screens() {
  std::vector<Screen*> all{&main()};
  for (Screen& screen : addedScreens()) all.push_back(&screen);
  return all;
}

Screen& Screen::containing(Rect rect) {
  Screen* best = &main();
  double bestArea = 0;
  for (Screen* screen : screens()) {
    const Rect f = screen->frame();
    // The overlap's width, negative when there is a gap between the two.
    const double w = std::min(rect.maxX(), f.maxX()) - std::max(rect.minX(), f.minX());
    const double h = std::min(rect.maxY(), f.maxY()) - std::max(rect.minY(), f.minY());
    // A zero-sized rectangle (a point) counts for the screen it lies on.
    const double area = (w >= 0 && h >= 0) ? std::max(w * h, 1e-9) : 0;
    // Strictly greater, so on a tie the earlier screen wins, the main one first. A point gives 0
    // by 0, raised to 1e-9, which still beats the initial 0.
    if (area > bestArea) {
      best = screen;
      bestArea = area;
    }
  }
  return *best;
}

}  // namespace vessora::appkit
