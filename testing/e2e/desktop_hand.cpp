#include "testing/e2e/desktop_hand.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace vessora::testing {

namespace {

using namespace std::chrono_literals;

template <typename Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
Owned<Reply> own(Reply* reply) {
  return Owned<Reply>(reply, &std::free);
}

constexpr std::uint32_t kShiftL = 0xffe1;
constexpr std::uint32_t kControlL = 0xffe3;

}  // namespace

PrivateDisplay::PrivateDisplay() {
  // A number of its own, held by its lock file. Left to pick with
  // -displayfd, a server in a world's own network namespace (where every
  // number looks free) takes :0 and, as it starts and ends, unlinks the
  // machine's /tmp/.X11-unix/X0. Another process holding the number's lock
  // makes the server end before it touches any socket.
  const int first = 300 + static_cast<int>(::getpid() % 500);
  for (int number = first; number < first + 50; ++number) {
    const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    if (std::filesystem::exists(lock) || std::filesystem::exists(socket)) continue;
    auto server = std::make_unique<SpawnedProgram>(
        "/usr/bin/Xvfb", std::vector<std::string>{":" + std::to_string(number), "-screen", "0", "1280x800x24",
                                                  "-nolisten", "tcp", "-noreset"});
    // A loaded machine can take many seconds to start it.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    bool listening = false;
    while (std::chrono::steady_clock::now() < deadline && server->signal(0)) {
      std::ifstream holder(lock);
      pid_t pid = 0;
      if (std::filesystem::exists(socket) && holder >> pid && pid == server->pid()) {
        listening = true;
        break;
      }
      std::this_thread::sleep_for(50ms);
    }
    if (!listening) continue;
    server_ = std::move(server);
    name_ = ":" + std::to_string(number);
    return;
  }
}

struct DesktopHand::Connection {
  xcb_connection_t* c = nullptr;
  xcb_window_t root = 0;

  void fake(std::uint8_t type, std::uint8_t detail, int x = 0, int y = 0) {
    send(type, detail, x, y);
    sync();
  }
  // Queued, not awaited: the events of one key stroke reach the server
  // together, however long the test waits for the processor in between.
  void send(std::uint8_t type, std::uint8_t detail, int x = 0, int y = 0) {
    xcb_test_fake_input(c, type, detail, XCB_CURRENT_TIME, root, static_cast<std::int16_t>(x),
                        static_cast<std::int16_t>(y), 0);
  }
  // A round trip: what was sent has reached the server.
  void sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

  // The key code and whether Shift is needed for `keysym`, by the server's
  // own keymap (columns 0 and 1 of each key).
  std::optional<std::pair<std::uint8_t, bool>> keyFor(std::uint32_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    const auto first = setup->min_keycode;
    const int count = setup->max_keycode - first + 1;
    auto mapping = own(xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, first, static_cast<std::uint8_t>(count)), nullptr));
    if (!mapping) return std::nullopt;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int per = mapping->keysyms_per_keycode;
    for (int column : {0, 1}) {
      for (int code = 0; code < count && column < per; ++code) {
        if (syms[code * per + column] == keysym) return std::pair{static_cast<std::uint8_t>(first + code), column == 1};
      }
    }
    return std::nullopt;
  }
};

DesktopHand::DesktopHand(const std::string& display) : connection_(std::make_unique<Connection>()) {
  connection_->c = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(connection_->c)) return;
  connection_->root = xcb_setup_roots_iterator(xcb_get_setup(connection_->c)).data->root;
  // A key held past the repeat delay types itself again; a starved test
  // between a press and its release would then type what it never meant.
  const std::uint32_t off = XCB_AUTO_REPEAT_MODE_OFF;
  xcb_change_keyboard_control(connection_->c, XCB_KB_AUTO_REPEAT_MODE, &off);
  connection_->sync();
}

DesktopHand::~DesktopHand() { xcb_disconnect(connection_->c); }

bool DesktopHand::connected() const { return !xcb_connection_has_error(connection_->c); }

std::vector<DesktopHand::TopLevel> DesktopHand::windows(const std::string& windowClass) const {
  std::vector<TopLevel> found;
  if (!connected()) return found;
  auto* c = connection_->c;
  // A window manager puts each window it manages in a frame of its own: the
  // frame is the top-level window, the program's window its child.
  const std::function<void(xcb_window_t, bool)> consider = [&](xcb_window_t window, bool mayBeFrame) {
    auto attributes = own(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    auto geometry = own(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    auto name = own(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), nullptr));
    if (!attributes || !geometry || !name || attributes->map_state != XCB_MAP_STATE_VIEWABLE) return;
    // WM_CLASS is "instance\0class\0".
    const std::string raw(static_cast<const char*>(xcb_get_property_value(name.get())),
                          static_cast<std::size_t>(xcb_get_property_value_length(name.get())));
    const auto split = raw.find('\0');
    if (split == std::string::npos) {
      if (!mayBeFrame) return;
      auto tree = own(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
      if (!tree) return;
      const xcb_window_t* children = xcb_query_tree_children(tree.get());
      for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) consider(children[i], false);
      return;
    }
    if (raw.substr(split + 1, raw.find('\0', split + 1) - split - 1) != windowClass) return;
    auto onRoot = own(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, window, connection_->root, 0, 0), nullptr));
    if (!onRoot) return;
    found.push_back({window, windowClass, attributes->override_redirect != 0,
                     {onRoot->dst_x, onRoot->dst_y, geometry->width, geometry->height}});
  };
  auto tree = own(xcb_query_tree_reply(c, xcb_query_tree(c, connection_->root), nullptr));
  if (!tree) return found;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) consider(children[i], true);
  return found;
}

std::optional<DesktopHand::TopLevel> DesktopHand::awaitWindow(const std::string& windowClass, bool popover,
                                                               std::chrono::milliseconds limit) const {
  std::optional<TopLevel> shown;
  eventually(
      [&] {
        for (const auto& window : windows(windowClass)) {
          if (window.overrideRedirect == popover) shown = window;
        }
        return shown.has_value();
      },
      limit);
  return shown;
}

std::optional<DesktopHand::Picture> DesktopHand::capture(std::uint32_t window) const {
  auto* c = connection_->c;
  auto geometry = own(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
  if (!geometry) return std::nullopt;
  auto image = own(xcb_get_image_reply(
      c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, geometry->width, geometry->height, ~0u), nullptr));
  // A true-colour visual of 24 bits keeps each pixel in 32 bits, as one
  // with alpha does (a panel's).
  if (!image || (image->depth != 24 && image->depth != 32)) return std::nullopt;
  Picture picture{geometry->width, geometry->height, {}};
  const auto bytes = static_cast<std::size_t>(xcb_get_image_data_length(image.get()));
  if (bytes < static_cast<std::size_t>(picture.width * picture.height) * 4) return std::nullopt;
  picture.pixels.resize(static_cast<std::size_t>(picture.width * picture.height));
  std::memcpy(picture.pixels.data(), xcb_get_image_data(image.get()), picture.pixels.size() * 4);
  for (auto& pixel : picture.pixels) pixel &= 0x00ffffff;
  return picture;
}

std::uint32_t DesktopHand::focus() const {
  auto* c = connection_->c;
  auto reply = own(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  return reply ? reply->focus : 0;
}

bool DesktopHand::windowManagerRuns() const {
  auto* c = connection_->c;
  static constexpr char kCheck[] = "_NET_SUPPORTING_WM_CHECK";
  auto atom = own(xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof kCheck - 1, kCheck), nullptr));
  if (!atom || atom->atom == XCB_ATOM_NONE) return false;
  auto reply = own(xcb_get_property_reply(
      c, xcb_get_property(c, 0, connection_->root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr));
  return reply && xcb_get_property_value_length(reply.get()) >= 4;
}

void DesktopHand::moveTo(int x, int y) { connection_->fake(XCB_MOTION_NOTIFY, 0, x, y); }

void DesktopHand::click(int x, int y) {
  moveTo(x, y);
  connection_->fake(XCB_BUTTON_PRESS, 1);
  connection_->fake(XCB_BUTTON_RELEASE, 1);
}

void DesktopHand::drag(int fromX, int fromY, int toX, int toY) {
  moveTo(fromX, fromY);
  connection_->fake(XCB_BUTTON_PRESS, 1);
  // A hand moves through the points between, a few pixels a motion event,
  // as a mouse reports them.
  const int steps = std::max(1, std::max(std::abs(toX - fromX), std::abs(toY - fromY)) / 4);
  for (int step = 1; step <= steps; ++step) {
    std::this_thread::sleep_for(8ms);
    moveTo(fromX + (toX - fromX) * step / steps, fromY + (toY - fromY) * step / steps);
  }
  std::this_thread::sleep_for(20ms);
  connection_->fake(XCB_BUTTON_RELEASE, 1);
}

bool DesktopHand::key(std::uint32_t keysym, bool control) {
  const auto code = connection_->keyFor(keysym);
  const auto controlCode = connection_->keyFor(kControlL);
  const auto shiftCode = connection_->keyFor(kShiftL);
  if (!code || !controlCode || !shiftCode) return false;
  const bool shift = code->second;
  if (control) connection_->send(XCB_KEY_PRESS, controlCode->first);
  if (shift) connection_->send(XCB_KEY_PRESS, shiftCode->first);
  connection_->send(XCB_KEY_PRESS, code->first);
  connection_->send(XCB_KEY_RELEASE, code->first);
  if (shift) connection_->send(XCB_KEY_RELEASE, shiftCode->first);
  if (control) connection_->send(XCB_KEY_RELEASE, controlCode->first);
  connection_->sync();
  return true;
}

bool DesktopHand::type(const std::string& text) {
  for (const char character : text) {
    // Printable ASCII characters are their own keysyms.
    if (character < 0x20 || character > 0x7e || !key(static_cast<std::uint32_t>(character))) return false;
  }
  return true;
}

std::optional<DesktopHand::Box> bandOf(const DesktopHand::Picture& picture, std::uint32_t color, int minWidth,
                                       int tolerance) {
  const auto matches = [&](std::uint32_t pixel) {
    for (int shift : {0, 8, 16}) {
      if (std::abs(static_cast<int>((pixel >> shift) & 0xff) - static_cast<int>((color >> shift) & 0xff)) > tolerance) {
        return false;
      }
    }
    return true;
  };
  std::optional<DesktopHand::Box> band;
  for (int y = 0; y < picture.height; ++y) {
    // Text on a button breaks its colour: count the row's pixels of it.
    int first = picture.width, last = -1, count = 0;
    for (int x = 0; x < picture.width; ++x) {
      if (!matches(picture.at(x, y))) continue;
      first = std::min(first, x);
      last = x;
      ++count;
    }
    if (count >= minWidth) {
      if (!band) band = DesktopHand::Box{first, y, last - first + 1, 0};
      const int right = std::max(band->x + band->width, last + 1);
      band->x = std::min(band->x, first);
      band->width = right - band->x;
      band->height = y - band->y + 1;
    } else if (band) {
      break;
    }
  }
  return band;
}

}  // namespace vessora::testing
