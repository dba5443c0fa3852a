#pragma once

#include <memory>

#include "platform/appkit/view.h"
#include "platform/quartz/color.h"

namespace vessora {

// A root view for pages whose empty areas must not react: it keeps clicks
// to itself instead of passing them on.
class BackgroundView : public appkit::View {
 public:
  using View::View;

  // Zero frame, laid out by constraints, with a layer of that colour.
  template <typename T = BackgroundView>
  static std::shared_ptr<T> withColor(quartz::Color color) {
    auto view = appkit::make<T>();
    view->applyColor(color);
    return view;
  }

  void mouseDown(const appkit::Event& event) override;

 private:
  void applyColor(quartz::Color color);
};

}  // namespace vessora
