/*
 * Stands in for the desktop side of the StatusNotifierItem protocol. A watcher held for the host's
 * whole life collects registrations, and the name `awaitItem` returns is the bus destination for
 * `icon` and `activate`. Those two open a user-bus connection for each call and report failure as
 * an empty result or false.
 */
#include "testing/e2e/tray_host.h"

#include <systemd/sd-bus.h>

#include "platform/desktop/test_watcher.h"
#include "testing/e2e/desktop_hand.h"

namespace vessora::testing {

namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";

// A failed open leaves `bus` null, so callers test it before use; the closing call accepts null
// too.
struct Bus {
  Bus() { sd_bus_open_user(&bus); }
  ~Bus() { sd_bus_flush_close_unref(bus); }
  sd_bus* bus = nullptr;
};

}  // namespace

TrayHost::TrayHost() : watcher_(std::make_unique<desktop::test::TestWatcher>()) {}
TrayHost::~TrayHost() = default;

std::optional<std::string> TrayHost::awaitItem(std::chrono::milliseconds limit, std::size_t known) const {
  std::optional<std::string> item;
  eventually(
      [&] {
        const auto registered = watcher_->registered();
        // `known` doubles as an index: with 1, the list must reach two entries and the second is
        // returned.
        if (registered.size() > known) item = registered[known];
        return item.has_value();
      },
      limit);
  return item;
}

std::size_t TrayHost::itemCount() const { return watcher_->registered().size(); }

std::size_t TrayHost::Icon::visiblePixels() const {
  std::size_t visible = 0;
  // Alpha is the top byte: 0x00FFFFFF is not counted, 0x01000000 is.
  for (const auto pixel : pixels) visible += (pixel >> 24) != 0 ? 1 : 0;
  return visible;
}

std::optional<TrayHost::Icon> TrayHost::icon(const std::string& item) const {
  Bus connection;
  if (!connection.bus) return std::nullopt;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  std::optional<Icon> largest;
  if (sd_bus_get_property(connection.bus, item.c_str(), kItemPath, kItemInterface, "IconPixmap", &error, &reply,
                          "a(iiay)") >= 0 &&
      sd_bus_message_enter_container(reply, 'a', "(iiay)") >= 0) {
    while (sd_bus_message_enter_container(reply, 'r', "iiay") > 0) {
      Icon icon;
      const void* bytes = nullptr;
      std::size_t size = 0;
      // Four bytes a pixel: a 22 × 22 picture must bring 1936. A mismatch ends the reading but
      // keeps the largest picture so far.
      if (sd_bus_message_read(reply, "ii", &icon.width, &icon.height) < 0 ||
          sd_bus_message_read_array(reply, 'y', &bytes, &size) < 0 ||
          size != static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4) {
        break;
      }
      // Network byte order: A, R, G, B.
      const auto* data = static_cast<const std::uint8_t*>(bytes);
      for (std::size_t i = 0; i < size; i += 4) {
        // Bytes FF 10 20 30 become 0xFF102030 on any host.
        icon.pixels.push_back(static_cast<std::uint32_t>(data[i]) << 24 | static_cast<std::uint32_t>(data[i + 1]) << 16 |
                              static_cast<std::uint32_t>(data[i + 2]) << 8 | data[i + 3]);
      }
      sd_bus_message_exit_container(reply);
      if (!largest || icon.width * icon.height > largest->width * largest->height) largest = std::move(icon);
    }
  }
  // `bytes` points into the reply, so it is released only after the pixels are copied.
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  return largest;
}

bool TrayHost::activate(const std::string& item, int x, int y) const {
  Bus connection;
  if (!connection.bus) return false;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  const int called = sd_bus_call_method(connection.bus, item.c_str(), kItemPath, kItemInterface, "Activate", &error,
                                        nullptr, "ii", x, y);
  sd_bus_error_free(&error);
  return called >= 0;
}

}  // namespace vessora::testing
