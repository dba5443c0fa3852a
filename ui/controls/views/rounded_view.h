#pragma once

#include "platform/appkit/view.h"

namespace vessora {

// A background whose layer clips itself and everything inside it to
// rounded corners.
class RoundedView : public appkit::View {
 public:
  static constexpr double cornerRadius = 14.0;
  using appkit::View::View;

 protected:
  void setUp() override;
};

}  // namespace vessora
