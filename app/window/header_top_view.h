#pragma once

#include <optional>

#include "platform/appkit/view.h"

namespace vessora {

// The header's bar, by which the user drags the undocked window: a press on
// the bar itself (not on an icon) and a drag move the window while the
// interface is undocked.
class HeaderTopView : public appkit::View {
 public:
  using appkit::View::View;

  bool canBeDragged = false;
  // Absent until the presenter reports the window style; no drag till then.
  std::optional<bool> isDocked;

  std::shared_ptr<appkit::View> hitTest(appkit::Point point) override;
  void mouseDragged(const appkit::Event& event) override;
};

}  // namespace vessora
