#pragma once

#include <any>
#include <cstdint>
#include <memory>

#include "platform/appkit/object.h"
#include "platform/appkit/types.h"

namespace vessora::appkit {

class Responder;

// Which pointer events a tracking area reports, and when it is active.
using TrackingOptions = std::uint32_t;
namespace tracking {
constexpr TrackingOptions mouseEnteredAndExited = 0x01;
constexpr TrackingOptions mouseMoved = 0x02;
constexpr TrackingOptions cursorUpdate = 0x04;
constexpr TrackingOptions activeWhenFirstResponder = 0x10;
constexpr TrackingOptions activeInKeyWindow = 0x20;
constexpr TrackingOptions activeInActiveApp = 0x40;
constexpr TrackingOptions activeAlways = 0x80;
constexpr TrackingOptions assumeInside = 0x100;
constexpr TrackingOptions inVisibleRect = 0x200;
constexpr TrackingOptions enabledDuringMouseDrag = 0x400;
}  // namespace tracking

// A rectangle of a view (in its own coordinates) whose owner hears the
// pointer entering, leaving and moving inside it. The owner is held weakly.
class TrackingArea : public Object {
 public:
  TrackingArea(Rect rect, TrackingOptions options, std::weak_ptr<Responder> owner, std::any userInfo = {})
      : rect_(rect), options_(options), owner_(std::move(owner)), userInfo_(std::move(userInfo)) {}

  Rect rect() const { return rect_; }
  TrackingOptions options() const { return options_; }
  std::shared_ptr<Responder> owner() const { return owner_.lock(); }
  const std::any& userInfo() const { return userInfo_; }

 private:
  Rect rect_;
  TrackingOptions options_;
  std::weak_ptr<Responder> owner_;
  std::any userInfo_;
};

}  // namespace vessora::appkit
