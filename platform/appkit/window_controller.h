#pragma once

#include <memory>

#include "platform/appkit/responder.h"

namespace vessora::appkit {

class ViewController;
class Window;

// Owns a window and shows it; takes part in the action chain after the
// window.
class WindowController : public Responder {
 public:
  explicit WindowController(std::shared_ptr<Window> window) : window_(std::move(window)) {}

  std::shared_ptr<Window> window() const { return window_; }
  std::shared_ptr<ViewController> contentViewController() const;
  void setContentViewController(std::shared_ptr<ViewController> controller);
  virtual void showWindow(const std::shared_ptr<Object>& sender);
  void close();

 protected:
  void setUp() override;

 private:
  std::shared_ptr<Window> window_;
};

}  // namespace vessora::appkit
