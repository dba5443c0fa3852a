#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vessora::desktop::test {
class TestWatcher;
}

namespace vessora::testing {

// The desktop's tray as the program meets it on the session bus: it takes
// the status item's registration, reads the picture it shows and, when the
// person clicks that picture, activates the item at the click's place.
class TrayHost {
 public:
  TrayHost();
  ~TrayHost();
  TrayHost(const TrayHost&) = delete;
  TrayHost& operator=(const TrayHost&) = delete;

  // The bus name of the first item registered within `limit`, after the
  // first `known` ones (those of programs started before).
  std::optional<std::string> awaitItem(std::chrono::milliseconds limit = std::chrono::seconds(60),
                                       std::size_t known = 0) const;
  // How many items have registered so far.
  std::size_t itemCount() const;

  struct Icon {
    int width = 0, height = 0;
    // ARGB, as the item sends it.
    std::vector<std::uint32_t> pixels;
    // Pixels a person would see: not fully transparent.
    std::size_t visiblePixels() const;
  };
  // The largest picture the item offers now.
  std::optional<Icon> icon(const std::string& item) const;
  // A click on the item's picture at screen point (x, y).
  bool activate(const std::string& item, int x, int y) const;

 private:
  std::unique_ptr<desktop::test::TestWatcher> watcher_;
};

}  // namespace vessora::testing
