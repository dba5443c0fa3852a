#pragma once

#include <memory>

#include "platform/appkit/responder.h"
#include "ui/routes/navigator.h"

namespace vessora::appkit {
class Menu;
}

namespace vessora {

// The application's main menu: one "Application" submenu with the update
// check and Quit (Ctrl+Q), each posting its route. It is its items' target.
class ApplicationMenu final : public appkit::Responder {
 public:
  static constexpr const char* updateAction = "handleMenuUpdate";
  static constexpr const char* hideAction = "handleMenuHide";
  static constexpr const char* quitAction = "handleMenuQuit";

  explicit ApplicationMenu(Navigator navigator) : navigator_(std::move(navigator)) {}

  const std::shared_ptr<appkit::Menu>& menu() const { return menu_; }

 protected:
  void setUp() override;

 private:
  const Navigator navigator_;
  std::shared_ptr<appkit::Menu> menu_;
};

}  // namespace vessora
