/*
 * Shows a status item in a desktop's tray over the session bus, as one object for the icon and one
 * for its menu. start exports both, asks for a bus name and registers that name with the watcher;
 * after that the tray reads properties and calls methods, which sd-bus routes to static callbacks
 * in State. State holds what they share: a numbered copy of the menu, the pixmaps last drawn and
 * the registration flags. Menu ids come from rebuild and hold until the next one. Bus callbacks
 * run on the main queue through MainQueueBus, as start and refresh must.
 */
#include "platform/desktop/status_notifier_item.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "platform/appkit/application.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/screen.h"
#include "platform/appkit/status_item.h"
#include "platform/appkit/window.h"
#include "platform/base/diagnostics.h"
#include "platform/desktop/main_queue_bus.h"
#include "platform/dispatch/thread_check.h"
#include "platform/quartz/image.h"
#include "platform/quartz/layer.h"
#include "platform/quartz/renderer.h"
#include "platform/quartz/transaction.h"

namespace vessora::desktop {

// The return after the switch serves a value outside the enumerators. With no default label, a
// compiler can warn when a new enumerator has no text here.
std::string describe(StatusNotifierError error) {
  switch (error) {
    case StatusNotifierError::noSessionBus: return "no D-Bus session bus";
    case StatusNotifierError::busFailure: return "the session bus refused the status item";
  }
  return "status item error";
}

namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

// Numbers the items of this process, so that two of them do not ask for the same bus name.
std::atomic<int> itemsMade = 0;

// The menu protocol reads a single underscore as a mnemonic mark.
std::string menuLabel(const std::string& title) {
  // A doubled underscore shows as one: "a_b" is sent as "a__b", which a tray draws as "a_b" with
  // no mnemonic.
  std::string label;
  for (char c : title) {
    label += c;
    if (c == '_') label += '_';
  }
  return label;
}

// An empty list asks for every property, so a caller that names none gets them all.
bool wanted(const std::vector<std::string>& names, const char* name) {
  return names.empty() || std::find(names.begin(), names.end(), name) != names.end();
}

// Takes the next string array from the message. The array and its strings are the caller's to
// free, so each string is copied and released in turn and the array last. A failed read gives an
// empty list, which wanted() takes as no filter.
std::vector<std::string> readStrings(sd_bus_message* m) {
  char** strv = nullptr;
  std::vector<std::string> out;
  if (sd_bus_message_read_strv(m, &strv) < 0) return out;
  for (char** s = strv; s && *s; ++s) {
    out.emplace_back(*s);
    free(*s);  // NOLINT: sd-bus hands out malloc'd memory
  }
  free(strv);  // NOLINT
  return out;
}

// The sides trays ask for, from a small panel's 16 pixels to a large one's 32.
constexpr int kPixmapSides[] = {16, 22, 24, 32};

// One square icon, four bytes to a pixel in the order alpha, red, green, blue: a side of 16 makes
// 1024 bytes.
struct TrayPixmap {
  int side = 0;
  std::vector<std::uint8_t> argb;
};

// The picture as the bar shows it on its button, at its own size centred in
// a square as tall as the bar (smaller when it would not fit), drawn `side`
// pixels square.
Result<TrayPixmap> drawAsInTheBar(const std::shared_ptr<const quartz::Image>& picture, int side) {
  const double bar = appkit::StatusBar::thickness;
  const quartz::Size size = picture->size();
  // Never above 1, so a small picture is not enlarged; one twice as wide as the bar is tall gets
  // 0.5. The floor of 1.0 on each side keeps an empty picture from dividing by zero.
  const double fit = std::min({1.0, bar / std::max(size.width, 1.0), bar / std::max(size.height, 1.0)});
  const double width = size.width * fit, height = size.height * fit;
  quartz::Transaction::begin();
  quartz::Transaction::setDisableActions(true);
  auto root = quartz::Layer::make();
  root->setFrame({0, 0, bar, bar});
  auto shown = quartz::Layer::make();
  shown->setFrame({(bar - width) / 2, (bar - height) / 2, width, height});
  shown->setContents(picture);
  root->addSublayer(shown);
  quartz::Transaction::commit();
  // The layers are laid out in the bar's own units and the scale turns the bar's height into the
  // wanted pixels, so every side shows the same proportions.
  auto drawn = quartz::renderToBitmap(*root, {bar, bar}, side / bar);
  if (!drawn) return drawn.error();
  TrayPixmap pixmap{drawn->width, {}};
  pixmap.argb.reserve(drawn->pixels.size() * 4);
  for (std::uint32_t p : drawn->pixels) {
    const std::uint32_t a = p >> 24;
    // Undoes the premultiplication: a channel of 64 under an alpha of 128 becomes 64 * 255 / 128 =
    // 127. A clear pixel has no colour to recover and would divide by zero; the cap keeps a
    // channel larger than its alpha from wrapping round in a byte.
    auto channel = [&](int shift) {
      const std::uint32_t c = (p >> shift) & 0xffu;
      return static_cast<std::uint8_t>(a == 0 ? 0 : std::min<std::uint32_t>(255, c * 255 / a));
    };
    // Pushed byte by byte rather than copied as words, so the order is the same whatever the
    // host's byte order.
    pixmap.argb.push_back(static_cast<std::uint8_t>(a));
    pixmap.argb.push_back(channel(16));
    pixmap.argb.push_back(channel(8));
    pixmap.argb.push_back(channel(0));
  }
  return pixmap;
}

}  // namespace

// What the bus callbacks work on. Its address is handed to sd-bus as user data, so it must stay
// where it is for as long as a slot is held; it lives on the heap, and start moves the pointer to
// it, not the object.
struct StatusNotifierItem::State {
  std::unique_ptr<MainQueueBus> bus;
  // Weak, so the tray side does not keep the item alive; every use locks it and copes with an item
  // that has gone.
  std::weak_ptr<appkit::StatusItem> item;
  Options options;
  std::string service;
  // Each slot stands for something sd-bus may still call back with this State: the two objects,
  // the match on owner changes and the two calls awaiting a reply. registerSlot and nameSlot are
  // cleared when their reply comes.
  sd_bus_slot* itemSlot = nullptr;
  sd_bus_slot* menuSlot = nullptr;
  sd_bus_slot* ownerSlot = nullptr;
  sd_bus_slot* registerSlot = nullptr;
  sd_bus_slot* nameSlot = nullptr;
  // Set by the watcher's good reply and cleared by tellNoWatcher.
  bool registered = false;
  // Set while the program has been told there is no watcher. It keeps the warning from repeating
  // and tells registeredReply whether there is a word to take back.
  bool toldNoWatcher = false;
  // Goes up by one when rebuild finds another layout. The tray gets it with the layout and with
  // the signal, and aboutToShow compares it before and after a rebuild.
  std::uint32_t revision = 1;
  // The visible entries of the last rebuild written out as one string, against which the next one
  // is compared.
  std::string layoutKey;
  // The picture last drawn for the tray, and what was drawn of it.
  std::shared_ptr<const quartz::Image> pictured;
  // Holds only the sizes that could be drawn, so it may be shorter than kPixmapSides.
  std::vector<TrayPixmap> drawnPixmaps;

  // Where to find one entry in the model: the menu that holds it and its place there. Only the
  // place is kept, so titles and states are read afresh when the tray asks.
  struct Node {
    std::weak_ptr<appkit::Menu> menu;  // the menu holding the entry; the root's own menu for id 0
    int index = -1;
    std::vector<int> children;
  };
  // Indexed by the id the tray uses: 0 is the root, and the others are numbered from 1 in the
  // order rebuild meets them.
  std::vector<Node> nodes;

  ~State() {
    // Runs before the members go, so the bus is still there when the slots let go of it, and no
    // callback can reach this State afterwards.
    for (sd_bus_slot* slot : {itemSlot, menuSlot, ownerSlot, registerSlot, nameSlot}) {
      if (slot) sd_bus_slot_unref(slot);
    }
  }

  // The pointer is the State passed to sd-bus when the callback was registered; a callback
  // registered with another pointer must not use this.
  static State& of(void* userData) { return *static_cast<State*>(userData); }

  // --- the model's menu ---

  std::shared_ptr<appkit::MenuItem> entry(int id) const {
    // The root is not an entry and gives null, as do an id out of range and an entry whose menu
    // has gone. Callers can therefore pass an id from the bus unchecked.
    if (id <= 0 || id >= static_cast<int>(nodes.size())) return nullptr;
    auto menu = nodes[static_cast<std::size_t>(id)].menu.lock();
    return menu ? menu->itemAt(nodes[static_cast<std::size_t>(id)].index) : nullptr;
  }

  // Brings the model's menu up to date (its delegate fills it as it opens)
  // and numbers its entries; tells the tray when the layout changed.
  void rebuild(bool leaveOpen) {
    auto statusItem = item.lock();
    auto menu = statusItem ? statusItem->menu() : nullptr;
    if (menu) {
      // A menu that is open already is closed first, so that open() is a real opening and the
      // delegate gets to fill it again.
      if (menu->isOpen()) menu->cancelTracking();
      menu->open();
      // Closed again unless a tray is about to show it; then it stays open until the tray's
      // "closed" event reaches event().
      if (!leaveOpen) menu->cancelTracking();
    }
    // The numbering starts afresh even if the layout proves the same, because a hidden entry that
    // came or went moves the places of those after it without changing the key.
    nodes.assign(1, Node{menu, -1, {}});
    std::string key;
    // Walks depth first, so a submenu's entries are numbered straight after the entry that opens
    // it: with entries A and B, and A holding C, the ids are A 1, C 2, B 3.
    std::function<void(int, const std::shared_ptr<appkit::Menu>&)> add = [&](int parent,
                                                                            const std::shared_ptr<appkit::Menu>& m) {
      for (int i = 0; i < m->numberOfItems(); ++i) {
        auto e = m->itemAt(i);
        // Hidden entries get no id, and what lies under them is not visited. The index kept in the
        // node still counts them, as itemAt does.
        if (!e || e->isHidden()) continue;
        const int id = static_cast<int>(nodes.size());
        nodes.push_back(Node{m, i, {}});
        nodes[static_cast<std::size_t>(parent)].children.push_back(id);
        // Everything that should make a tray fetch the layout again belongs in this key. The
        // parent's id is part of it, so an entry that moves to another submenu counts as a change
        // even with the same title.
        key += std::to_string(parent) + '\x1f' + e->title() + '\x1f' + (e->isEnabled() ? '1' : '0') +
               (e->isSeparatorItem() ? 's' : '-') + std::to_string(static_cast<int>(e->state())) + '\x1e';
        if (auto sub = e->submenu()) add(id, sub);
      }
    };
    if (menu) add(0, menu);
    if (key != layoutKey) {
      layoutKey = key;
      ++revision;
      // The last argument is the parent whose children changed; 0 makes it the whole menu. The
      // kick lets the signal go out when no bus reading is under way; inside a callback, the
      // settle that ends the reading does it.
      sd_bus_emit_signal(bus->get(), kMenuPath, kMenuInterface, "LayoutUpdated", "ui", revision, 0);
      bus->kick();
    }
  }

  // --- writing the menu ---

  static int appendProperty(sd_bus_message* m, const char* name, const char* type, const void* value) {
    // Writes one dictionary entry, a name and a variant. The value is passed by address in the
    // form sd-bus expects for its type: the characters themselves for "s", an int for "b", a
    // 32-bit integer for "i". After a first failure the remaining steps are skipped and that error
    // is returned.
    int r = sd_bus_message_open_container(m, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append_basic(m, 's', name);
    if (r >= 0) r = sd_bus_message_open_container(m, 'v', type);
    if (r >= 0) r = sd_bus_message_append_basic(m, type[0], value);
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0) r = sd_bus_message_close_container(m);
    return r;
  }

  int appendProperties(sd_bus_message* m, int id, const std::vector<std::string>& names) const {
    // Writes the properties of one entry, limited to the names asked for. The id must be in range,
    // as it indexes nodes directly; getLayout and getGroupProperties check what comes from the
    // bus, and child ids come from rebuild.
    int r = sd_bus_message_open_container(m, 'a', "{sv}");
    auto put = [&](const char* name, const char* type, const void* value) {
      if (r >= 0 && wanted(names, name)) r = appendProperty(m, name, type, value);
    };
    const auto& node = nodes[static_cast<std::size_t>(id)];
    // Tells the tray that there are children to fetch. The root carries it even when the menu is
    // empty.
    if (id == 0 || !node.children.empty()) put("children-display", "s", "submenu");
    if (auto e = entry(id)) {
      if (e->isSeparatorItem()) {
        put("type", "s", "separator");
      } else {
        const std::string label = menuLabel(e->title());
        // An int and not a bool, because sd-bus reads a whole int for type "b".
        const int enabled = e->isEnabled() ? 1 : 0;
        put("label", "s", label.c_str());
        put("enabled", "b", &enabled);
        if (e->state() != appkit::ControlState::off) {
          // A state that is neither off nor on goes out as -1, which trays show as undetermined.
          const std::int32_t on = e->state() == appkit::ControlState::on ? 1 : -1;
          put("toggle-type", "s", "checkmark");
          put("toggle-state", "i", &on);
        }
      }
    }
    if (r >= 0) r = sd_bus_message_close_container(m);
    return r;
  }

  int appendNode(sd_bus_message* m, int id, int depth, const std::vector<std::string>& names) const {
    // Writes an entry as its id, its properties and an array of children, each child wrapped in a
    // variant because a D-Bus type cannot contain itself.
    int r = sd_bus_message_open_container(m, 'r', "ia{sv}av");
    const std::int32_t value = id;
    if (r >= 0) r = sd_bus_message_append_basic(m, 'i', &value);
    if (r >= 0) r = appendProperties(m, id, names);
    if (r >= 0) r = sd_bus_message_open_container(m, 'a', "v");
    // A depth of 0 stops here with an empty array, and a negative one goes all the way down. A
    // depth of 1 at the root gives the top entries, which are written with depth 0 and so without
    // their own children.
    if (depth != 0) {
      for (int child : nodes[static_cast<std::size_t>(id)].children) {
        if (r >= 0) r = sd_bus_message_open_container(m, 'v', "(ia{sv}av)");
        if (r >= 0) r = appendNode(m, child, depth < 0 ? depth : depth - 1, names);
        if (r >= 0) r = sd_bus_message_close_container(m);
      }
    }
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0) r = sd_bus_message_close_container(m);
    return r;
  }

  // --- the menu's methods ---

  static int getLayout(sd_bus_message* call, void* userData, sd_bus_error*) {
    State& self = of(userData);
    std::int32_t parent = 0, depth = -1;
    if (sd_bus_message_read(call, "ii", &parent, &depth) < 0) return -EINVAL;
    const auto names = readStrings(call);
    // Only a request for the root rebuilds. A request for a submenu carries an id from the last
    // layout, and renumbering first could make it mean another entry.
    if (parent == 0) {
      auto menu = self.nodes.empty() ? nullptr : self.nodes[0].menu.lock();
      // A menu the tray is showing must stay open through the rebuild; one that was closed is
      // closed again.
      self.rebuild(menu && menu->isOpen());
    }
    // Checked after the rebuild, against the numbering the reply will use.
    if (parent < 0 || parent >= static_cast<int>(self.nodes.size())) {
      return sd_bus_reply_method_errorf(call, SD_BUS_ERROR_INVALID_ARGS, "no menu entry %d", parent);
    }
    sd_bus_message* reply = nullptr;
    int r = sd_bus_message_new_method_return(call, &reply);
    if (r >= 0) r = sd_bus_message_append(reply, "u", self.revision);
    if (r >= 0) r = self.appendNode(reply, parent, depth, names);
    // With no bus given, sd-bus sends on the one the message belongs to. A negative result
    // returned from here makes sd-bus answer the caller with an error.
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
  }

  static int getGroupProperties(sd_bus_message* call, void* userData, sd_bus_error*) {
    State& self = of(userData);
    const std::int32_t* ids = nullptr;
    std::size_t size = 0;
    if (sd_bus_message_read_array(call, 'i', reinterpret_cast<const void**>(&ids), &size) < 0) return -EINVAL;
    // The array points into the message and its size is in bytes, so 12 bytes are three ids.
    // Copied, the ids do not depend on the message's own storage.
    const std::vector<std::int32_t> wantedIds(ids, ids + size / sizeof(std::int32_t));
    const auto names = readStrings(call);
    sd_bus_message* reply = nullptr;
    int r = sd_bus_message_new_method_return(call, &reply);
    if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "(ia{sv})");
    for (std::int32_t id : wantedIds) {
      // An id left over from an earlier, longer layout is passed over, and the others still get
      // their answer.
      if (id < 0 || id >= static_cast<int>(self.nodes.size())) continue;
      if (r >= 0) r = sd_bus_message_open_container(reply, 'r', "ia{sv}");
      if (r >= 0) r = sd_bus_message_append_basic(reply, 'i', &id);
      if (r >= 0) r = self.appendProperties(reply, id, names);
      if (r >= 0) r = sd_bus_message_close_container(reply);
    }
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
  }

  // Acts on two events: "closed" for the root ends the tracking a rebuild left open, and "clicked"
  // performs the entry's action. The rest, such as hovering, does nothing.
  void event(std::int32_t id, const std::string& what) {
    // The menu was opened when the tray announced it or fetched the layout, so there is nothing
    // more to do.
    if (what == "opened" && id == 0) return;
    if (what == "closed" && id == 0) {
      if (auto menu = nodes.empty() ? nullptr : nodes[0].menu.lock()) menu->cancelTracking();
      return;
    }
    if (what != "clicked" || !entry(id)) return;
    const auto& node = nodes[static_cast<std::size_t>(id)];
    // Goes through the menu, as a click in the program's own menu would. The lock keeps the menu
    // alive for the length of the action.
    if (auto menu = node.menu.lock()) menu->performActionForItem(node.index);
  }

  static int onEvent(sd_bus_message* call, void* userData, sd_bus_error*) {
    std::int32_t id = 0;
    const char* what = nullptr;
    if (sd_bus_message_read(call, "is", &id, &what) < 0) return -EINVAL;
    // The event's data and time are not needed.
    of(userData).event(id, what ? what : "");
    return sd_bus_reply_method_return(call, nullptr);
  }

  static int onEventGroup(sd_bus_message* call, void* userData, sd_bus_error*) {
    State& self = of(userData);
    if (sd_bus_message_enter_container(call, 'a', "(isvu)") < 0) return -EINVAL;
    // The whole group is read before any event is acted on, so a malformed message has no effect
    // at all rather than half of one.
    std::vector<std::pair<std::int32_t, std::string>> events;
    while (sd_bus_message_enter_container(call, 'r', "isvu") > 0) {
      std::int32_t id = 0;
      const char* what = nullptr;
      if (sd_bus_message_read(call, "is", &id, &what) < 0) return -EINVAL;
      // The event's data and time have to be stepped over, or the struct could not be left and the
      // next one not entered.
      sd_bus_message_skip(call, "vu");
      sd_bus_message_exit_container(call);
      events.emplace_back(id, what ? what : "");
    }
    for (const auto& [id, what] : events) self.event(id, what);
    return sd_bus_reply_method_return(call, "ai", 0);
  }

  static int aboutToShow(sd_bus_message* call, void* userData, sd_bus_error*) {
    State& self = of(userData);
    std::int32_t id = 0;
    if (sd_bus_message_read(call, "i", &id) < 0) return -EINVAL;
    // The answer tells the tray whether to fetch the layout again: it is true when the rebuild
    // raised the revision. An id other than 0 rebuilds nothing and gets false.
    const std::uint32_t before = self.revision;
    if (id == 0) self.rebuild(true);
    return sd_bus_reply_method_return(call, "b", self.revision != before ? 1 : 0);
  }

  static int aboutToShowGroup(sd_bus_message* call, void* userData, sd_bus_error*) {
    State& self = of(userData);
    const std::uint32_t before = self.revision;
    // Any group brings the whole menu up to date, so its ids need not be read.
    self.rebuild(true);
    // Two arrays, each led by its length: the ids that need an update, here the single id 0 for
    // the root, and the ids not found, here none. The reply below has both empty.
    if (self.revision != before) return sd_bus_reply_method_return(call, "aiai", 1, 0, 0);
    return sd_bus_reply_method_return(call, "aiai", 0, 0);
  }

  static int menuProperty(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void*,
                          sd_bus_error*) {
    if (std::strcmp(property, "Version") == 0) return sd_bus_message_append(reply, "u", 3u);
    if (std::strcmp(property, "TextDirection") == 0) return sd_bus_message_append(reply, "s", "ltr");
    if (std::strcmp(property, "Status") == 0) return sd_bus_message_append(reply, "s", "normal");
    // Reached for IconThemePath, whose type is an array of strings; a property of another type
    // added to the table needs its own line above.
    return sd_bus_message_append(reply, "as", 0);
  }

  // --- the item ---

  // The status button's picture as a tray takes it, at each size a tray
  // asks for: ARGB, not premultiplied, each pixel's bytes in network order.
  // Drawn again only when the button shows another picture.
  const std::vector<TrayPixmap>& pixmaps() {
    auto statusItem = item.lock();
    auto button = statusItem ? statusItem->button() : nullptr;
    auto picture = button ? button->image() : nullptr;
    // Compared by address. pictured holds a reference, so the old picture's address cannot pass to
    // a new one while it is remembered. With no picture now or before, the empty list is returned.
    if (picture == pictured) return drawnPixmaps;
    // Remembered before the tint below, as a tinted copy would never equal the button's own
    // picture and every call would draw again.
    pictured = picture;
    drawnPixmaps.clear();
    if (!picture) return drawnPixmaps;
    // A template is a shape the bar colours: trays sit on dark panels, so
    // it goes light, its alpha kept.
    if (picture->isTemplate()) picture = quartz::tinted(picture, quartz::Color::white());
    for (int side : kPixmapSides) {
      auto drawn = drawAsInTheBar(picture, side);
      // A size that cannot be drawn is left out, and the tray chooses among the rest.
      if (drawn) drawnPixmaps.push_back(std::move(drawn).value());
    }
    return drawnPixmaps;
  }

  static int appendPixmaps(sd_bus_message* reply, State& self) {
    // Shared by IconPixmap and the tooltip, which both use this array type. With no picture it
    // writes an empty array, which is still a valid value.
    int r = sd_bus_message_open_container(reply, 'a', "(iiay)");
    for (const auto& pixmap : self.pixmaps()) {
      if (r >= 0) r = sd_bus_message_open_container(reply, 'r', "iiay");
      if (r >= 0) r = sd_bus_message_append(reply, "ii", pixmap.side, pixmap.side);
      if (r >= 0) r = sd_bus_message_append_array(reply, 'y', pixmap.argb.data(), pixmap.argb.size());
      if (r >= 0) r = sd_bus_message_close_container(reply);
    }
    if (r >= 0) r = sd_bus_message_close_container(reply);
    return r;
  }

  static int itemProperty(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
                          void* userData, sd_bus_error*) {
    State& self = of(userData);
    auto statusItem = self.item.lock();
    // Every branch must append exactly the type kItemVTable declares for that property, since
    // sd-bus has already opened a variant of that type.
    const std::string_view name = property;
    if (name == "Category") return sd_bus_message_append(reply, "s", "ApplicationStatus");
    if (name == "Id") return sd_bus_message_append(reply, "s", self.options.id.c_str());
    if (name == "Title") return sd_bus_message_append(reply, "s", self.options.title.c_str());
    if (name == "Status") {
      // An item that is hidden or gone reports itself passive, which lets a tray tuck it away.
      return sd_bus_message_append(reply, "s", statusItem && statusItem->isVisible() ? "Active" : "Passive");
    }
    if (name == "WindowId") return sd_bus_message_append(reply, "i", 0);
    if (name == "IconPixmap") return appendPixmaps(reply, self);
    if (name == "ItemIsMenu") return sd_bus_message_append(reply, "b", statusItem && statusItem->menu() ? 1 : 0);
    if (name == "Menu") return sd_bus_message_append(reply, "o", kMenuPath);
    if (name == "ToolTip") {
      // The four parts are an icon name, the pixmaps, a title and a text; the name and the text
      // stay empty.
      int r = sd_bus_message_open_container(reply, 'r', "sa(iiay)ss");
      if (r >= 0) r = sd_bus_message_append(reply, "s", "");
      if (r >= 0) r = appendPixmaps(reply, self);
      if (r >= 0) r = sd_bus_message_append(reply, "ss", self.options.title.c_str(), "");
      if (r >= 0) r = sd_bus_message_close_container(reply);
      return r;
    }
    // IconName, OverlayIconName, AttentionIconName, AttentionMovieName: the
    // picture goes as pixels.
    return sd_bus_message_append(reply, "s", "");
  }

  static int activate(sd_bus_message* call, void* userData, sd_bus_error*) {
    State& self = of(userData);
    std::int32_t x = 0, y = 0;
    if (sd_bus_message_read(call, "ii", &x, &y) < 0) return -EINVAL;
    auto statusItem = self.item.lock();
    // An item with a menu is opened by the tray itself.
    if (statusItem && !statusItem->menu()) {
      // What the item opened shows and goes when the person turns away: a
      // click on the item is the person turning away, as from a tray's menu.
      if (auto window = statusItem->window()) {
        const auto& children = window->childWindows();
        if (std::any_of(children.begin(), children.end(),
                        [](const auto& child) { return child->isVisible() && child->hidesOnDeactivate(); })) {
          // Returns without a click: the click would open again what the deactivation has just put
          // away.
          appkit::Application::shared().deactivate();
          return sd_bus_reply_method_return(call, nullptr);
        }
      }
      if (self.options.willActivate) self.options.willActivate();
      const auto& screen = appkit::Screen::main();
      const double scale = screen.backingScaleFactor();
      // The tray gives pixels counted down from the top, while windows are placed in points
      // counted up from the bottom. With scale 2 and a screen 900 points high, x 3000 and y 40
      // become 1500 and 880.
      const appkit::Point at{x / scale, screen.frame().maxY() - y / scale};
      if (auto window = statusItem->window()) {
        const appkit::Size size = window->frame().size;
        // A click on a bar above the free part of the screen: what opens
        // under the item opens under the bar, not inside it.
        const double top = screen.visibleFrame().maxY();
        // Continuing that example with an item window 24 high: if the free part of the screen ends
        // at 890, the window's bottom goes to 880 - 24 = 856; if it ends at 870, the click was on
        // the bar and the bottom goes to 870.
        const double bottom = at.y > top ? top : at.y - size.height;
        window->setFrameOrigin({at.x - size.width / 2, bottom});
      }
      // Last, because the window has to be in its new place before the click opens something under
      // it.
      if (auto button = statusItem->button()) button->performClick();
    }
    return sd_bus_reply_method_return(call, nullptr);
  }

  // Answers a method that has no effect here, so that its caller gets an empty reply and not an
  // error.
  static int ignore(sd_bus_message* call, void*, sd_bus_error*) { return sd_bus_reply_method_return(call, nullptr); }

  // --- the watcher ---

  void tellNoWatcher() {
    // Reached when the call cannot be sent, when the watcher answers with an error and when the
    // bus refuses the name. The program is told once, and again only after a watcher has taken the
    // item in between.
    registered = false;
    if (toldNoWatcher) return;
    toldNoWatcher = true;
    diagnostics::report(diagnostics::Level::warning, "tray",
                        "no StatusNotifierWatcher on the session bus: the status item cannot show");
    if (options.noWatcher) options.noWatcher();
  }

  static int registeredReply(sd_bus_message* reply, void* userData, sd_bus_error*) {
    State& self = of(userData);
    // Cleared first, since registerWithWatcher does nothing while a slot is held and a later
    // watcher could not be asked. The unref returns null.
    if (self.registerSlot) self.registerSlot = sd_bus_slot_unref(self.registerSlot);
    if (sd_bus_message_is_method_error(reply, nullptr)) {
      self.tellNoWatcher();
    } else {
      self.registered = true;
      // The flag is reset whether or not there is a callback. watcherAppeared runs only after an
      // earlier bad word; a registration that works the first time is silent.
      if (std::exchange(self.toldNoWatcher, false) && self.options.watcherAppeared) self.options.watcherAppeared();
    }
    return 0;
  }

  // Asynchronous: a watcher may read our properties before it answers.
  void registerWithWatcher() {
    // One call at a time: start and ownerChanged can both ask before the first reply is in, and a
    // second call would overwrite the slot.
    if (registerSlot) return;
    if (sd_bus_call_method_async(bus->get(), &registerSlot, kWatcher, "/StatusNotifierWatcher", kWatcher,
                                 "RegisterStatusNotifierItem", &State::registeredReply, this, "s",
                                 service.c_str()) < 0) {
      tellNoWatcher();
    }
    bus->kick();
  }

  // Without its name no tray could reach the item: the window stands in.
  static int nameReply(sd_bus_message* reply, void* userData, sd_bus_error*) {
    State& self = of(userData);
    // The request is over either way; cleared here, the slot is not released a second time in the
    // destructor.
    self.nameSlot = sd_bus_slot_unref(self.nameSlot);
    // The name was granted, and nothing waits on that: the watcher was asked without it.
    if (!sd_bus_message_is_method_error(reply, nullptr)) return 0;
    diagnostics::report(diagnostics::Level::warning, "tray", "the session bus refused the status item's name");
    self.tellNoWatcher();
    return 0;
  }

  // Without the match a tray that starts later does not learn of the item;
  // the one there now still does.
  static int matchReply(sd_bus_message* reply, void*, sd_bus_error*) {
    if (sd_bus_message_is_method_error(reply, nullptr)) {
      diagnostics::report(diagnostics::Level::warning, "tray", "no word of trays that start later");
    }
    return 0;
  }

  static int ownerChanged(sd_bus_message* message, void* userData, sd_bus_error*) {
    const char *name = nullptr, *before = nullptr, *after = nullptr;
    if (sd_bus_message_read(message, "sss", &name, &before, &after) < 0) return 0;
    // A tray that starts (or restarts) after us learns of the item again.
    if (name && std::strcmp(name, kWatcher) == 0 && after && *after) of(userData).registerWithWatcher();
    return 0;
  }
};

namespace {

using State = StatusNotifierItem::State;

// sd-bus keeps a pointer to this table, so it has to outlive the slot made from it. The types here
// are what callers see, and itemProperty has to match them; the properties share it and are told
// apart by name.
const sd_bus_vtable kItemVTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Category", "s", &State::itemProperty, 0, 0),
    SD_BUS_PROPERTY("Id", "s", &State::itemProperty, 0, 0),
    SD_BUS_PROPERTY("Title", "s", &State::itemProperty, 0, 0),
    SD_BUS_PROPERTY("Status", "s", &State::itemProperty, 0, 0),
    SD_BUS_PROPERTY("WindowId", "i", &State::itemProperty, 0, 0),
    SD_BUS_PROPERTY("IconName", "s", &State::itemProperty, 0, 0),
    SD_BUS_PROPERTY("IconPixmap", "a(iiay)", &State::itemProperty, 0, 0),
    SD_BUS_PROPERTY("OverlayIconName", "s", &State::itemProperty, 0, 0),
    SD_BUS_PROPERTY("AttentionIconName", "s", &State::itemProperty, 0, 0),
    SD_BUS_PROPERTY("AttentionMovieName", "s", &State::itemProperty, 0, 0),
    SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", &State::itemProperty, 0, 0),
    SD_BUS_PROPERTY("ItemIsMenu", "b", &State::itemProperty, 0, 0),
    SD_BUS_PROPERTY("Menu", "o", &State::itemProperty, 0, 0),
    SD_BUS_METHOD("Activate", "ii", "", &State::activate, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SecondaryActivate", "ii", "", &State::ignore, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("ContextMenu", "ii", "", &State::ignore, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Scroll", "is", "", &State::ignore, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("NewTitle", "", 0),
    SD_BUS_SIGNAL("NewIcon", "", 0),
    SD_BUS_SIGNAL("NewToolTip", "", 0),
    SD_BUS_SIGNAL("NewStatus", "s", 0),
    SD_BUS_VTABLE_END,
};

// The reply types are a contract with the callbacks above: a message appended with another
// signature is refused when it is sent.
const sd_bus_vtable kMenuVTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Version", "u", &State::menuProperty, 0, 0),
    SD_BUS_PROPERTY("TextDirection", "s", &State::menuProperty, 0, 0),
    SD_BUS_PROPERTY("Status", "s", &State::menuProperty, 0, 0),
    SD_BUS_PROPERTY("IconThemePath", "as", &State::menuProperty, 0, 0),
    SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", &State::getLayout, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", &State::getGroupProperties, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Event", "isvu", "", &State::onEvent, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", &State::onEventGroup, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShow", "i", "b", &State::aboutToShow, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", &State::aboutToShowGroup, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
    SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
    SD_BUS_VTABLE_END,
};

}  // namespace

// Builds the item and returns before anything is answered. Success means the requests were queued;
// whether a tray took the item comes later, through isRegistered and the two watcher callbacks.
Result<std::shared_ptr<StatusNotifierItem>> StatusNotifierItem::start(std::shared_ptr<appkit::StatusItem> item,
                                                                      Options options) {
  VESSORA_ASSERT_MAIN_QUEUE();
  sd_bus* raw = nullptr;
  if (sd_bus_open_user(&raw) < 0) return StatusNotifierError::noSessionBus;
  auto state = std::make_shared<State>();
  // From here the connection belongs to the state, so the early return below closes it along with
  // any slots already made.
  state->bus = std::make_unique<MainQueueBus>(raw);
  state->item = item;
  state->options = std::move(options);
  // The process id and a running number: the second item of process 4321 is
  // "org.kde.StatusNotifierItem-4321-2".
  state->service = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(++itemsMade);
  sd_bus* bus = state->bus->get();
  // The name and the match are asked without waiting: the bus takes our
  // requests in order, so both hold before the watcher hears of the item,
  // and the first frame, drawn meanwhile, does not wait for three answers.
  if (sd_bus_add_object_vtable(bus, &state->itemSlot, kItemPath, kItemInterface, kItemVTable, state.get()) < 0 ||
      sd_bus_add_object_vtable(bus, &state->menuSlot, kMenuPath, kMenuInterface, kMenuVTable, state.get()) < 0 ||
      sd_bus_request_name_async(bus, &state->nameSlot, state->service.c_str(), 0, &State::nameReply, state.get()) < 0 ||
      sd_bus_match_signal_async(bus, &state->ownerSlot, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                "org.freedesktop.DBus", "NameOwnerChanged", &State::ownerChanged,
                                &State::matchReply, state.get()) < 0) {
    return StatusNotifierError::busFailure;
  }
  // Before the registration, so the menu has its entries when a tray first asks; it is closed
  // again, as nobody is showing it yet.
  state->rebuild(false);
  state->registerWithWatcher();
  return std::shared_ptr<StatusNotifierItem>(new StatusNotifierItem(std::move(state)));
}

StatusNotifierItem::~StatusNotifierItem() = default;

void StatusNotifierItem::refresh() {
  VESSORA_ASSERT_MAIN_QUEUE();
  // Every frame of a window that moves brings a refresh: the tray hears of
  // a new picture only when the button shows another one.
  auto statusItem = state_->item.lock();
  auto button = statusItem ? statusItem->button() : nullptr;
  // pixmaps() below updates pictured, so a second refresh with the same picture ends here and
  // sends nothing.
  if ((button ? button->image() : nullptr) == state_->pictured) return;
  state_->pixmaps();
  // The signals carry no picture. A tray that hears them reads IconPixmap or ToolTip again and
  // gets the pixmaps drawn just above.
  sd_bus_emit_signal(state_->bus->get(), kItemPath, kItemInterface, "NewIcon", nullptr);
  sd_bus_emit_signal(state_->bus->get(), kItemPath, kItemInterface, "NewToolTip", nullptr);
  // Only for signals on their way: a kick wakes the bus's thread, which
  // hands the main queue work, after which it draws and refreshes again.
  state_->bus->kick();
}

// False right after start, as the watcher's reply can only be read once the main queue runs.
bool StatusNotifierItem::isRegistered() const { return state_->registered; }

std::string StatusNotifierItem::serviceName() const { return state_->service; }

}  // namespace vessora::desktop
