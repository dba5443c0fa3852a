/*
 * Finds the part of the screen that bars leave free, from the root's published area or, without
 * one, from the edges reserved by the root's viewable children. Both ways end in `pixels`, which
 * turns screen pixels with y down into scaled units with y up. Requests are sent in batches before
 * their replies are read, so the waits overlap.
 */
#include "platform/desktop/x11_work_area.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/desktop/x11_connection.h"
#include "platform/desktop/x11_reply.h"

namespace vessora::desktop {
namespace {

// Null unless the property holds at least `least` 32-bit values; a property that is not set has
// format 0 and fails here too.
ReplyPtr<xcb_get_property_reply_t> cardinals(xcb_connection_t* conn, xcb_get_property_cookie_t cookie,
                                             int least) {
  ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(conn, cookie, nullptr));
  if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < least * 4) return nullptr;
  return reply;
}

// Points into the reply, so it is good only while the reply lives.
const std::uint32_t* values(const ReplyPtr<xcb_get_property_reply_t>& reply) {
  return static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
}

}  // namespace

std::optional<appkit::Rect> readWorkArea(const X11Connection& connection) {
  xcb_connection_t* conn = connection.conn;
  const xcb_window_t root = connection.screen->root;
  const int width = connection.screen->width_in_pixels, height = connection.screen->height_in_pixels;
  // Edges, not sizes, go in. On a 1920 by 1080 screen at scale 2, a top of 40 and a bottom of 1020
  // give y (1080 - 1020) / 2 = 30 and height 980 / 2 = 490. Clamping right against left keeps the
  // range valid, and an area with nothing left gives no value.
  auto pixels = [&](int left, int top, int right, int bottom) -> std::optional<appkit::Rect> {
    left = std::clamp(left, 0, width);
    right = std::clamp(right, left, width);
    top = std::clamp(top, 0, height);
    bottom = std::clamp(bottom, top, height);
    if (right - left <= 0 || bottom - top <= 0) return std::nullopt;
    const double scale = connection.scale;
    return appkit::Rect{left / scale, (height - bottom) / scale, (right - left) / scale, (bottom - top) / scale};
  };

  // A window manager sums up every bar in one property of the root.
  const auto published = xcb_get_property(conn, 0, root, connection.atom("_NET_WORKAREA"), XCB_ATOM_CARDINAL, 0, 4);
  const auto tree = xcb_query_tree(conn, root);
  if (auto area = cardinals(conn, published, 4)) {
    // The tree was asked for ahead of need; its reply is taken and freed so that it does not stay
    // queued in xcb.
    std::free(xcb_query_tree_reply(conn, tree, nullptr));
    const std::uint32_t* v = values(area);
    return pixels(static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[0] + v[2]),
                  static_cast<int>(v[1] + v[3]));
  }
  // None runs: each bar reserves its edge on its own window.
  ReplyPtr<xcb_query_tree_reply_t> children(xcb_query_tree_reply(conn, tree, nullptr));
  if (!children) return std::nullopt;
  const xcb_window_t* child = xcb_query_tree_children(children.get());
  const int count = xcb_query_tree_children_length(children.get());
  struct Asked {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_property_cookie_t partial, whole;
  };
  std::vector<Asked> asked;
  for (int i = 0; i < count; ++i) {
    asked.push_back({xcb_get_window_attributes(conn, child[i]),
                     xcb_get_property(conn, 0, child[i], connection.atom("_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL, 0, 4),
                     xcb_get_property(conn, 0, child[i], connection.atom("_NET_WM_STRUT"), XCB_ATOM_CARDINAL, 0, 4)});
  }
  std::uint32_t left = 0, right = 0, top = 0, bottom = 0;
  bool any = false;
  for (const Asked& a : asked) {
    // All three replies are taken before any window is skipped, for the same reason.
    ReplyPtr<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(conn, a.attributes, nullptr));
    auto partial = cardinals(conn, a.partial, 4);
    auto whole = cardinals(conn, a.whole, 4);
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
    // Both properties begin with left, right, top and bottom, so either can be read the same way.
    const auto& strut = partial ? partial : whole;
    if (!strut) continue;
    const std::uint32_t* v = values(strut);
    // Each strut is measured from the screen's edge, so the largest wins: top bars reserving 30
    // and 50 leave 50 taken, not 80.
    left = std::max(left, v[0]);
    right = std::max(right, v[1]);
    top = std::max(top, v[2]);
    bottom = std::max(bottom, v[3]);
    any = true;
  }
  if (!any) return std::nullopt;
  return pixels(static_cast<int>(left), static_cast<int>(top), width - static_cast<int>(right),
                height - static_cast<int>(bottom));
}

}  // namespace vessora::desktop
