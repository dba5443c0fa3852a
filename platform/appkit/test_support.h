#pragma once

#include <gtest/gtest.h>

#include "platform/appkit/application.h"
#include "platform/appkit/event.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"
#include "platform/dispatch/clock.h"

namespace vessora::appkit::test {

// A view with a fixed natural size, as a label has.
class Sized : public View {
 public:
  explicit Sized(Size size) : size_(size) {}
  Size intrinsicContentSize() const override { return size_; }

 private:
  Size size_;
};

// Every test gets a fresh application and a manual clock.
class AppKitTest : public ::testing::Test {
 protected:
  AppKitTest() { Application::resetShared(); }
  ~AppKitTest() override { Application::resetShared(); }

  static std::shared_ptr<Window> shownWindow(Rect content = {100, 100, 300, 200}, StyleMask mask = style::titled) {
    auto w = make<Window>(content, mask);
    w->makeKeyAndOrderFront();
    return w;
  }
  static void send(const std::shared_ptr<Window>& w, EventType type, Point p) {
    Application::shared().sendEvent(Event::mouse(type, w, p));
  }
  static void click(const std::shared_ptr<Window>& w, Point p) {
    send(w, EventType::leftMouseDown, p);
    send(w, EventType::leftMouseUp, p);
  }

  dispatch::ManualClockScope clock_;
};

// The layer a control shows its text in, or none before it drew any.
inline std::shared_ptr<quartz::Layer> textLayerOf(const View& control) {
  for (const auto& sublayer : control.layer()->sublayers())
    if (sublayer->name() == "text") return sublayer;
  return nullptr;
}

// Records the senders of the typed actions it hands out, in order; the
// action converts to a control's or a view's.
class ActionLog {
 public:
  auto action() {
    return [this](auto& sender) { senders.push_back(sender.template sharedAs<Object>()); };
  }
  std::vector<std::shared_ptr<Object>> senders;
};

// A responder that records the actions it receives.
class ActionRecorder : public Responder {
 public:
  void handle(const Action& action) {
    setActionHandler(action, [this, action](const std::shared_ptr<Object>& sender) {
      received.push_back(action);
      senders.push_back(sender);
    });
  }
  std::vector<Action> received;
  std::vector<std::shared_ptr<Object>> senders;
};

}  // namespace vessora::appkit::test
