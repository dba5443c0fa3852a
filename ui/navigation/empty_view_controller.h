#pragma once

#include "platform/appkit/view_controller.h"
#include "platform/quartz/color.h"

namespace vessora {

// A placeholder screen: a plain dark area. The bar shows one for every
// screen without a header of its own.
class EmptyViewController : public appkit::ViewController {
 public:
  static constexpr quartz::Color backgroundColor = quartz::Color::rgb255(25, 33, 70);

  void loadView() override;
};

}  // namespace vessora
