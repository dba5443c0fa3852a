#pragma once

#include <memory>

#include "platform/appkit/view_controller.h"
#include "platform/quartz/color.h"

namespace vessora {

class ImageView;
class VessoraLoader;

// The first screen of a fresh stack: the map with the connect button
// turning on it, shown until a coordinator pushes a real screen. (The kit's
// `EmptyViewController` is the empty navigation-bar filler, not this.)
class EmptyScreenViewController : public appkit::ViewController {
 public:
  static constexpr quartz::Color backgroundColor = quartz::Color::rgb255(21, 25, 53);
  // How far the map reaches past the left, right and bottom edges, so the
  // view shows its upper middle.
  static constexpr double mapOverhang = 300.0;
  static constexpr double loaderSide = 120.0;

  void loadView() override;
  void viewDidLoad() override;

  const std::shared_ptr<ImageView>& mapView() const { return map_; }
  const std::shared_ptr<VessoraLoader>& loader() const { return loader_; }

 private:
  std::shared_ptr<ImageView> map_;
  std::shared_ptr<VessoraLoader> loader_;
};

}  // namespace vessora
