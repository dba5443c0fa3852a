#pragma once

#include <functional>
#include <memory>

#include "platform/appkit/view_controller.h"

namespace vessora {

namespace appkit {
class Button;
class TextField;
class Window;
}  // namespace appkit

// Asks, in a small window of its own, whether a sign-in link may replace the
// account that is signed in. One question at a time: a newer link's
// question replaces one still open, which then counts as "keep". Main
// thread only.
class SessionReplacementDialog final : public appkit::ViewController {
 public:
  static constexpr appkit::Size size{320, 130};

  // Shows the question; `answer` hears true for "replace", false otherwise.
  void ask(std::function<void(bool replace)> answer);

  const std::shared_ptr<appkit::Window>& window() const { return window_; }
  const std::shared_ptr<appkit::TextField>& messageField() const { return message_; }
  const std::shared_ptr<appkit::Button>& replaceButton() const { return replace_; }
  const std::shared_ptr<appkit::Button>& keepButton() const { return keep_; }

  void loadView() override;

 private:
  void answer(bool replace);

  std::function<void(bool)> pending_;
  std::shared_ptr<appkit::Window> window_;
  std::shared_ptr<appkit::TextField> message_;
  std::shared_ptr<appkit::Button> replace_;
  std::shared_ptr<appkit::Button> keep_;
};

}  // namespace vessora
