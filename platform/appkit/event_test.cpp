/*
 * Drives synthetic pointer events through a borderless test window and checks which view hears
 * them. Most tests place Tracker views in the content view, send events at window points and
 * compare a shared log of "name:event" strings, so both the receiver and the order are checked.
 * Others ask the window or content view directly for hit testing, coordinate conversion and cursor
 * lookup. The monitor tests register handlers on the shared Application and remove them again by
 * token.
 */
#include <gtest/gtest.h>

#include "platform/appkit/control.h"
#include "platform/appkit/test_support.h"
#include "platform/appkit/tracking_area.h"

namespace vessora::appkit {
namespace {

class EventTest : public test::AppKitTest {};

// Records the pointer events it hears and keeps one tracking area over its
// bounds, replaced whenever its geometry changes.
class Tracker : public View {
 public:
  // The area takes the bounds as they are when it is made, so a new frame needs a new area.
  // Dropping the old one first keeps the count at one, which the first test checks after a resize.
  void updateTrackingAreas() override {
    if (area) removeTrackingArea(area);
    // The view passes itself as the area's owner, so the enter, exit and move calls come back to
    // the overrides below.
    area = make<TrackingArea>(bounds(), tracking::mouseEnteredAndExited | tracking::mouseMoved |
                                            tracking::activeAlways, sharedAs<Responder>());
    addTrackingArea(area);
  }
  void mouseEntered(const Event&) override { log.push_back(name + ":enter"); }
  void mouseExited(const Event&) override { log.push_back(name + ":exit"); }
  void mouseMoved(const Event&) override { log.push_back(name + ":move"); }
  void mouseDown(const Event&) override { log.push_back(name + ":down"); }

  std::shared_ptr<TrackingArea> area;
  std::string name;
  // A reference, so several trackers write to one list and the order of events between views can
  // be compared.
  std::vector<std::string>& log;
  Tracker(std::string n, std::vector<std::string>& l) : name(std::move(n)), log(l) {}
};

// a covers x from 0 to 100 and b from 100 to 200. The step to 50 enters a, 60 moves within it, 150
// leaves a before entering b, and 250 lies past both. Entering a view gives no move for the same
// event, so 50 logs just "a:enter".
TEST_F(EventTest, PointerPathEntersMovesAndExitsInOrder) {
  auto w = shownWindow({0, 0, 300, 100}, style::borderless);
  std::vector<std::string> log;
  auto a = make<Tracker>("a", log);
  auto b = make<Tracker>("b", log);
  a->setFrame({0, 0, 100, 100});
  b->setFrame({100, 0, 100, 100});
  w->contentView()->addSubview(a);
  w->contentView()->addSubview(b);
  for (Point p : {Point{50, 50}, Point{60, 50}, Point{150, 50}, Point{250, 50}}) send(w, EventType::mouseMoved, p);
  EXPECT_EQ(log, (std::vector<std::string>{"a:enter", "a:move", "a:exit", "b:enter", "b:exit"}));

  // The area follows the view's new bounds; the old one is gone.
  log.clear();
  // b now spans x from 100 to 280, so the pointer's last position, 250, falls inside it. The enter
  // is expected once, with the next move event.
  b->setFrame({100, 0, 180, 100});
  EXPECT_EQ(b->trackingAreas().size(), 1u);
  send(w, EventType::mouseMoved, {250, 50});
  EXPECT_EQ(log, (std::vector<std::string>{"b:enter"}));
}

// Siblings added later lie in front, so each step adds a view over the same square and asks which
// one answers. Hit testing goes on to the view behind when the front one returns null or is
// hidden.
TEST_F(EventTest, HitTestingSkipsHiddenViewsAndHonoursOverrides) {
  auto w = shownWindow({0, 0, 300, 100}, style::borderless);
  std::vector<std::string> log;
  auto below = make<Tracker>("below", log);
  below->setFrame({0, 0, 100, 100});
  w->contentView()->addSubview(below);

  // A view that lets clicks through, as a decorative image does.
  class ClickThrough : public View {
   public:
    std::shared_ptr<View> hitTest(Point) override { return nullptr; }
  };
  auto overlay = make<ClickThrough>();
  overlay->setFrame({0, 0, 100, 100});
  w->contentView()->addSubview(overlay);
  EXPECT_EQ(w->contentView()->hitTest({50, 50}), below);

  auto cover = make<Tracker>("cover", log);
  cover->setFrame({0, 0, 100, 100});
  w->contentView()->addSubview(cover);
  EXPECT_EQ(w->contentView()->hitTest({50, 50}), cover);
  cover->setHidden(true);
  EXPECT_EQ(w->contentView()->hitTest({50, 50}), below);

  // An enlarged hit area: 5 points around the frame still hit.
  class Enlarged : public View {
   public:
    std::shared_ptr<View> hitTest(Point p) override {
      // The point is compared with frame(), not bounds(), because hitTest takes it in the
      // superview's coordinates. Insetting by -5 grows the icon's frame {200, 40, 20, 20} to {195,
      // 35, 30, 30}, so x = 196 hits and 194 misses.
      return pointInRect(p, frame().insetBy(-5, -5)) ? sharedAs<View>() : nullptr;
    }
  };
  auto icon = make<Enlarged>();
  icon->setFrame({200, 40, 20, 20});
  w->contentView()->addSubview(icon);
  EXPECT_EQ(w->contentView()->hitTest({196, 50}), icon);
  EXPECT_NE(w->contentView()->hitTest({194, 50}), icon);

  // A real click takes the same route: the overlay lets it through and the hidden cover is
  // skipped, so the log holds one entry, from below.
  send(w, EventType::leftMouseDown, {50, 50});
  EXPECT_EQ(log, (std::vector<std::string>{"below:down"}));
}

// The panel's top edge is at window y = 20 + 100 = 120. The inner view starts 10 below that and is
// 40 tall, so its bottom is at 120 - 10 - 40 = 70, and its left edge is at 10 + 5 = 15. The inner
// view itself is not flipped, so its {0, 0} is the bottom-left corner.
TEST_F(EventTest, ConversionsAcrossFlippedViews) {
  class Flipped : public View {
   public:
    bool isFlipped() const override { return true; }
  };
  auto w = shownWindow({0, 0, 300, 200}, style::borderless);
  auto panel = make<Flipped>();
  panel->setFrame({10, 20, 100, 100});
  auto inner = make<View>();
  inner->setFrame({5, 10, 30, 40});  // 10 below the panel's top edge
  panel->addSubview(inner);
  w->contentView()->addSubview(panel);
  // The inner view's bottom-left corner, in window coordinates.
  EXPECT_EQ(inner->convertPointToView({0, 0}, nullptr), (Point{15, 70}));
  EXPECT_EQ(inner->convertPointFromView({15, 70}, nullptr), (Point{0, 0}));
  EXPECT_EQ(inner->convertRectToView(inner->bounds(), nullptr), (Rect{15, 70, 30, 40}));
  // In the panel's flipped coordinates this point is {10, 20}, inside the inner frame, whose y
  // runs from 10 to 50.
  EXPECT_EQ(w->contentView()->hitTest({20, 100}), inner);
}

// The first lookup finds no rect because hand is false. Setting the flag changes nothing by
// itself; the rects follow it after the window is told to invalidate them for this view.
TEST_F(EventTest, CursorRectsAreRebuiltAfterInvalidation) {
  class Hand : public View {
   public:
    void resetCursorRects() override {
      if (hand) addCursorRect(bounds(), Cursor::pointingHand);
    }
    bool hand = false;
  };
  auto w = shownWindow({0, 0, 300, 100}, style::borderless);
  auto v = make<Hand>();
  v->setFrame({0, 0, 50, 50});
  w->contentView()->addSubview(v);
  EXPECT_EQ(w->cursorAt({10, 10}), Cursor::arrow);
  v->hand = true;
  EXPECT_EQ(w->cursorAt({10, 10}), Cursor::arrow) << "rects stay until invalidated";
  w->invalidateCursorRectsForView(*v);
  EXPECT_EQ(w->cursorAt({10, 10}), Cursor::pointingHand);
  EXPECT_EQ(w->cursorAt({60, 10}), Cursor::arrow);
  // Looking up a cursor and showing it are separate: a mouse move makes the application's current
  // cursor follow the rect under the pointer.
  send(w, EventType::mouseMoved, {10, 10});
  EXPECT_EQ(Application::shared().currentCursor(), Cursor::pointingHand);
}

TEST_F(EventTest, LocalMonitorsSeeEventsFirstAndCanSwallowThem) {
  auto w = shownWindow({0, 0, 300, 100}, style::borderless);
  std::vector<std::string> log;
  auto v = make<Tracker>("v", log);
  v->setFrame({0, 0, 100, 100});
  w->contentView()->addSubview(v);
  auto& app = Application::shared();
  int seen = 0;
  // Returning the event passes it on to the window; returning an empty optional, as the second
  // monitor does, stops it there.
  auto token = app.addLocalMonitor(anyMouseDownMask, [&](const Event& e) -> std::optional<Event> {
    ++seen;
    return e;
  });
  send(w, EventType::leftMouseDown, {10, 10});
  send(w, EventType::mouseMoved, {10, 10});  // not in the mask
  EXPECT_EQ(seen, 1);
  // The later move also logs an enter for v, so the check looks at the first entry and not the
  // whole log.
  EXPECT_EQ(log.front(), "v:down");
  // The handler captures locals by reference, so it must be removed before the test returns.
  // Removing it here also leaves the swallowing monitor to act alone.
  app.removeMonitor(token);
  auto swallow = app.addLocalMonitor(anyMouseDownMask, [](const Event&) -> std::optional<Event> { return {}; });
  log.clear();
  send(w, EventType::leftMouseDown, {10, 10});
  EXPECT_TRUE(log.empty());
  app.removeMonitor(swallow);
}

// A click sent to our own window reaches the local monitor and not the global one; events for
// another application do the opposite. The mouseMoved event is outside the mask, so the global
// list ends up with the right click alone.
TEST_F(EventTest, GlobalMonitorsSeeOnlyOtherApplicationsEvents) {
  auto w = shownWindow({0, 0, 300, 100}, style::borderless);
  auto& app = Application::shared();
  std::vector<EventType> global;
  int local = 0;
  auto g = app.addGlobalMonitor(anyMouseDownMask, [&](const Event& e) { global.push_back(e.type); });
  auto l = app.addLocalMonitor(anyMouseDownMask, [&](const Event& e) -> std::optional<Event> {
    ++local;
    return e;
  });
  send(w, EventType::leftMouseDown, {10, 10});
  app.sendEventToOtherApplication(Event::mouse(EventType::rightMouseDown, nullptr, {500, 500}));
  app.sendEventToOtherApplication(Event::mouse(EventType::mouseMoved, nullptr, {500, 500}));
  EXPECT_EQ(global, (std::vector<EventType>{EventType::rightMouseDown}));
  EXPECT_EQ(local, 1);
  // Once removed, the monitor hears nothing more, so the left click that follows leaves the count
  // at 1.
  app.removeMonitor(g);
  app.sendEventToOtherApplication(Event::mouse(EventType::leftMouseDown, nullptr, {500, 500}));
  EXPECT_EQ(global.size(), 1u);
  app.removeMonitor(l);
}

}  // namespace
}  // namespace vessora::appkit
