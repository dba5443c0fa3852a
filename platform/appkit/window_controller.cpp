/*
 * Forwards show, close and content requests to the window it holds; without a window they do
 * nothing, or return null.
 */
#include "platform/appkit/window_controller.h"

#include "platform/appkit/view_controller.h"
#include "platform/appkit/window.h"

namespace vessora::appkit {

void WindowController::setUp() {
  Responder::setUp();
  // Needs shared ownership, hence setUp and not the constructor. The window stores the controller
  // weakly, so the two don't keep each other alive.
  if (window_) window_->setWindowController(sharedAs<WindowController>());
}

std::shared_ptr<ViewController> WindowController::contentViewController() const {
  return window_ ? window_->contentViewController() : nullptr;
}

void WindowController::setContentViewController(std::shared_ptr<ViewController> controller) {
  if (window_) window_->setContentViewController(std::move(controller));
}

void WindowController::showWindow(const std::shared_ptr<Object>& sender) {
  if (window_) window_->makeKeyAndOrderFront(sender);
}

void WindowController::close() {
  if (window_) window_->close();
}

}  // namespace vessora::appkit
