#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/responder.h"
#include "platform/appkit/types.h"
#include "platform/quartz/color.h"

namespace vessora::quartz {
class Layer;
}

namespace vessora::appkit {

class FieldEditor;
class Screen;
class TrackingArea;
class View;
class ViewController;
class Window;
class WindowController;

using StyleMask = std::uint32_t;
namespace style {
constexpr StyleMask borderless = 0;
constexpr StyleMask titled = 1u << 0;
constexpr StyleMask closable = 1u << 1;
constexpr StyleMask miniaturizable = 1u << 2;
constexpr StyleMask resizable = 1u << 3;
constexpr StyleMask fullSizeContentView = 1u << 15;
}  // namespace style

// Window levels; a window is shown above every window of a lower level.
namespace level {
constexpr int normal = 0;
constexpr int floating = 3;
constexpr int mainMenu = 24;
constexpr int status = 25;
constexpr int popUpMenu = 101;
}  // namespace level

class WindowDelegate {
 public:
  virtual ~WindowDelegate() = default;
  virtual bool windowShouldClose(Window&) { return true; }
};

// A window on a screen: a frame in screen coordinates, a content
// view, key and main status, a level, child windows that move with it and
// its own alpha. Shown windows are kept alive by the application; hidden
// ones by whoever holds them. Notices go through the default notification
// centre with the window as object. Main thread only.
class Window : public Responder {
 public:
  static constexpr double titleBarHeight = 28;
  static constexpr const char* didBecomeKeyNotification = "WindowDidBecomeKeyNotification";
  static constexpr const char* didResignKeyNotification = "WindowDidResignKeyNotification";
  static constexpr const char* didBecomeMainNotification = "WindowDidBecomeMainNotification";
  static constexpr const char* didResignMainNotification = "WindowDidResignMainNotification";
  static constexpr const char* willCloseNotification = "WindowWillCloseNotification";
  static constexpr const char* didMoveNotification = "WindowDidMoveNotification";

  Window(Rect contentRect, StyleMask styleMask);
  ~Window() override;

  StyleMask styleMask() const { return styleMask_; }
  // Keeps the content rectangle where it is.
  void setStyleMask(StyleMask mask);
  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  bool titleHidden() const { return titleHidden_; }
  void setTitleHidden(bool hidden) { titleHidden_ = hidden; }

  // Geometry (screen coordinates).
  Rect frame() const { return frame_; }
  virtual void setFrame(Rect frame);
  void setFrameOrigin(Point origin) { setFrame({origin, frame_.size}); }
  void setFrameTopLeftPoint(Point topLeft) {
    setFrameOrigin({topLeft.x, topLeft.y - frame_.size.height});
  }
  void setContentSize(Size size);
  virtual Rect frameRectForContentRect(Rect contentRect) const;
  virtual Rect contentRectForFrameRect(Rect frameRect) const;
  Rect convertRectToScreen(Rect rect) const { return rect.offsetBy(frame_.origin.x, frame_.origin.y); }
  Rect convertRectFromScreen(Rect rect) const { return rect.offsetBy(-frame_.origin.x, -frame_.origin.y); }
  Point convertPointToScreen(Point p) const { return {p.x + frame_.origin.x, p.y + frame_.origin.y}; }
  Point convertPointFromScreen(Point p) const { return {p.x - frame_.origin.x, p.y - frame_.origin.y}; }
  Screen* screen() const;

  // Content.
  virtual std::shared_ptr<View> contentView() const { return contentView_; }
  virtual void setContentView(std::shared_ptr<View> view);
  std::shared_ptr<ViewController> contentViewController() const { return contentViewController_; }
  // Installs the controller's view as content view; null removes the
  // controller and leaves an empty content view.
  void setContentViewController(std::shared_ptr<ViewController> controller);
  std::shared_ptr<WindowController> windowController() const { return windowController_.lock(); }
  void setWindowController(std::weak_ptr<WindowController> controller) { windowController_ = std::move(controller); }
  std::weak_ptr<WindowDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<WindowDelegate> delegate) { delegate_ = std::move(delegate); }

  // Appearance.
  int level() const { return level_; }
  void setLevel(int level);
  double alphaValue() const { return alpha_; }
  void setAlphaValue(double alpha);
  class Animator {
   public:
    explicit Animator(Window& window) : window_(window) {}
    void setAlphaValue(double alpha);

   private:
    Window& window_;
  };
  Animator animator() { return Animator(*this); }
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool opaque) { opaque_ = opaque; }
  std::optional<quartz::Color> backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(std::optional<quartz::Color> color);
  bool hasShadow() const { return hasShadow_; }
  void setHasShadow(bool shadow) { hasShadow_ = shadow; }
  bool ignoresMouseEvents() const { return ignoresMouseEvents_; }
  void setIgnoresMouseEvents(bool ignores) { ignoresMouseEvents_ = ignores; }
  // Whether the window leaves the screen when the application resigns
  // active: it lasts only while the person attends to the application.
  bool hidesOnDeactivate() const { return hidesOnDeactivate_; }
  void setHidesOnDeactivate(bool hides) { hidesOnDeactivate_ = hides; }
  // The window's own layer: its frame, alpha and background, with the
  // content view's layer inside. What the renderer draws.
  const std::shared_ptr<quartz::Layer>& layer() const { return layer_; }

  // Ordering, key and main status.
  bool isVisible() const { return visible_; }
  void orderFront(const std::shared_ptr<Object>& sender = nullptr);
  void orderFrontRegardless() { orderFront(); }
  void orderOut(const std::shared_ptr<Object>& sender = nullptr);
  void makeKeyAndOrderFront(const std::shared_ptr<Object>& sender = nullptr);
  void makeKeyWindow();
  void makeMainWindow();
  bool isKeyWindow() const;
  bool isMainWindow() const;
  // A borderless window can become neither unless a subclass says so.
  virtual bool canBecomeKeyWindow() const { return (styleMask_ & (style::titled | style::resizable)) != 0; }
  virtual bool canBecomeMainWindow() const { return (styleMask_ & style::titled) != 0; }
  virtual void becomeKeyWindow();
  virtual void resignKeyWindow();
  virtual void becomeMainWindow();
  virtual void resignMainWindow();
  // Orders the window out and tells observers it closes.
  virtual void close();
  // The close button's path: refused without a close button or when the
  // delegate says no.
  virtual void performClose(const std::shared_ptr<Object>& sender = nullptr);

  // Child windows follow their parent's moves and visibility.
  enum class Ordering { above, below };
  void addChildWindow(const std::shared_ptr<Window>& child, Ordering ordering = Ordering::above);
  void removeChildWindow(const std::shared_ptr<Window>& child);
  const std::vector<std::shared_ptr<Window>>& childWindows() const { return children_; }
  std::shared_ptr<Window> parentWindow() const { return parent_.lock(); }

  // Responders.
  std::shared_ptr<Responder> firstResponder() const;
  // False when the current first responder refuses to resign or the new one
  // refuses to become it; null makes the window itself first responder.
  bool makeFirstResponder(const std::shared_ptr<Responder>& responder);
  // The window's shared text editor for its text fields, made on demand.
  std::shared_ptr<FieldEditor> fieldEditor(bool create);

  // Events.
  virtual void sendEvent(const Event& event);
  bool performKeyEquivalent(const Event& event) override;
  // Moves the window with the pointer until the mouse goes up. Drag events
  // are read in the coordinates the window had when the drag began.
  void performWindowDrag(const Event& event);
  void invalidateCursorRectsForView(const View& view);
  // The cursor over `point` (window coordinates), after rebuilding invalid
  // cursor rectangles.
  Cursor cursorAt(Point point);

  // Runs pending layout and drawing now; normally the main queue does it
  // after changes.
  void updateIfNeeded();
  void setNeedsUpdate();

 protected:
  void setUp() override;

 private:
  friend class View;
  friend class Application;
  struct Tracked;

  void viewWillLeave(View& view);
  void layoutContentView();
  void updateTracking(const Event& event);
  void collectTracked(View& view, std::vector<Tracked>& out);
  void setVisible(bool visible);
  bool trackingActive(const TrackingArea& area) const;

  StyleMask styleMask_;
  std::string title_;
  bool titleHidden_ = false;
  Rect frame_;
  std::shared_ptr<View> contentView_;
  std::shared_ptr<ViewController> contentViewController_;
  std::weak_ptr<WindowController> windowController_;
  std::weak_ptr<WindowDelegate> delegate_;
  int level_ = level::normal;
  double alpha_ = 1;
  bool opaque_ = true;
  std::optional<quartz::Color> backgroundColor_ = quartz::Color::rgb255(236, 236, 236);
  bool hasShadow_ = true;
  bool ignoresMouseEvents_ = false;
  bool hidesOnDeactivate_ = false;
  std::shared_ptr<quartz::Layer> layer_;
  bool visible_ = false;
  std::vector<std::shared_ptr<Window>> children_;
  std::weak_ptr<Window> parent_;
  std::weak_ptr<Responder> firstResponder_;
  std::shared_ptr<FieldEditor> fieldEditor_;
  std::weak_ptr<View> mouseDownView_;
  std::vector<std::weak_ptr<TrackingArea>> inside_;
  bool cursorRectsValid_ = false;
  bool updateScheduled_ = false;
  std::optional<Point> dragStart_;
  Point dragOrigin_;
};

using WindowPtr = std::shared_ptr<Window>;

}  // namespace vessora::appkit
