#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/eventually.h"
#include "testing/tools/spawned_program.h"

namespace vessora::testing {

// An X server of the test's own (Xvfb on a display number it picks), gone
// with the object. The machine's own display is never used.
class PrivateDisplay {
 public:
  PrivateDisplay();
  // ":N", empty when the server did not start.
  const std::string& name() const { return name_; }

 private:
  std::unique_ptr<SpawnedProgram> server_;
  std::string name_;
};

// What a person sees and does on a display: the top-level windows of a
// program with their places and pixels, the pointer and the keyboard
// (through XTest, so the program gets what a real hand would give it).
class DesktopHand {
 public:
  struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    int midX() const { return x + width / 2; }
    int midY() const { return y + height / 2; }
    bool operator==(const Box&) const = default;
  };
  struct TopLevel {
    std::uint32_t id = 0;
    std::string windowClass;
    // Placed by the program itself (popovers): no window manager frames it.
    bool overrideRedirect = false;
    Box frame;
  };
  // A window's pixels as 0x00RRGGBB, row by row from the top.
  struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
  };

  explicit DesktopHand(const std::string& display);
  ~DesktopHand();
  DesktopHand(const DesktopHand&) = delete;
  DesktopHand& operator=(const DesktopHand&) = delete;

  bool connected() const;
  // Mapped top-level windows of `windowClass`, bottom to top, a window
  // manager's frames looked into; their places on the screen.
  std::vector<TopLevel> windows(const std::string& windowClass) const;
  // The first mapped one whose override-redirect is `popover`, waited for
  // up to `limit`.
  std::optional<TopLevel> awaitWindow(const std::string& windowClass, bool popover,
                                      std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
  std::optional<Picture> capture(std::uint32_t window) const;
  // The window that has the keyboard.
  std::uint32_t focus() const;
  // Whether a window manager says it runs on the display.
  bool windowManagerRuns() const;

  void moveTo(int x, int y);
  void click(int x, int y);
  // Press at `from`, move there in steps, release at `to`.
  void drag(int fromX, int fromY, int toX, int toY);
  // Types `text` with the server's keymap (printable ASCII).
  bool type(const std::string& text);
  // One key by its keysym, with Control held when asked.
  bool key(std::uint32_t keysym, bool control = false);

 private:
  struct Connection;
  std::unique_ptr<Connection> connection_;
};

// Where `color` (0x00RRGGBB, each channel within `tolerance`) fills a band
// of rows, each holding at least `minWidth` pixels of it: the first such
// band, top to bottom, as wide as the colour reaches in it.
std::optional<DesktopHand::Box> bandOf(const DesktopHand::Picture& picture, std::uint32_t color, int minWidth,
                                       int tolerance = 6);

}  // namespace vessora::testing
