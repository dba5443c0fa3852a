#pragma once

#include <memory>
#include <optional>
#include <string>

namespace vessora {

namespace appkit {
class View;
}

// The error strip at the top of the sign-in window, as the window drives
// it. Whoever builds the window hands in the application's banner, so the
// sign-in screens draw none of their own.
class LoginBanner {
 public:
  virtual ~LoginBanner() = default;
  // The strip the window lays out at its top; hidden until an error shows.
  virtual std::shared_ptr<appkit::View> view() const = 0;
  // Shows `text` as an error, as tall as it needs; none hides the strip.
  virtual void showError(const std::optional<std::string>& text) = 0;
};

}  // namespace vessora
