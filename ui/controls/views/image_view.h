#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/appkit/image_view.h"
#include "platform/appkit/tracking_area.h"

namespace vessora {

// The image view of every screen. Left alone it is transparent to clicks;
// set up as an icon button it shows a hand, sends its action (or opens its
// menu) and may take clicks a little outside its frame; it can report the
// pointer, round its corners, or drag its window.
class ImageView : public appkit::ImageView {
 public:
  // How far outside the frame an enlarged hit area reaches.
  static constexpr double hitAreaMargin = 5;

  explicit ImageView(appkit::Rect frame = {}) : appkit::ImageView(frame) {}

  bool roundImage = false;
  std::optional<std::string> imageUrl;
  bool allowLeftClickMenu = false;
  bool increaseHitArea = false;
  bool isWindowDragging = false;
  std::optional<bool> isDocked;
  bool canBeDragged() const { return canBeDragged_; }

  bool useHandCursor() const { return useHandCursor_; }
  void setUseHandCursor(bool use);
  using MouseOverTracker = std::function<void(ImageView&, bool inside)>;
  // Replaces the tracking area at once; none removes it.
  void setMouseOverTracker(MouseOverTracker tracker);
  const std::shared_ptr<appkit::TrackingArea>& installedTrackingArea() const { return trackingArea_; }

  void layout() override;
  void resetCursorRects() override;
  std::shared_ptr<appkit::View> hitTest(appkit::Point point) override;
  void mouseDown(const appkit::Event& event) override;
  void mouseEntered(const appkit::Event& event) override;
  void mouseExited(const appkit::Event& event) override;
  void mouseDragged(const appkit::Event& event) override;

 protected:
  void setUp() override;

 private:
  void replaceTrackingArea();

  std::shared_ptr<appkit::TrackingArea> trackingArea_;
  bool useHandCursor_ = false;
  MouseOverTracker mouseOverTracker_;
  bool canBeDragged_ = false;
};

}  // namespace vessora
