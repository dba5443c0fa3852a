#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "app/main/main_interfaces.h"
#include "platform/appkit/view_controller.h"
#include "platform/quartz/color.h"
#include "ui/navigation/lazy_navigation_bar_provider.h"

namespace vessora {

class VessoraLoader;

// The main screen: the loading animation, or the panels stacked under the
// header as the presenter asks. Main thread only.
class MainController final : public appkit::ViewController,
                             public MainControllerInput,
                             public LazyNavigationBarProvider {
 public:
  static constexpr quartz::Color backgroundColor = quartz::Color::rgb255(21, 25, 53);
  static constexpr double loaderSide = 120.0;

  // The panel's view, or null when the application has none to offer.
  using ComponentCreation = std::function<appkit::ViewPtr(MainControllerComponent)>;

  MainController(std::shared_ptr<MainControllerOutput> output, HeaderCreation headerCreation,
                 ComponentCreation componentCreation);

  void showLoading(bool loading) override;
  void setComponents(const std::vector<MainControllerComponent>& components) override;

  const std::shared_ptr<MainControllerOutput>& output() const { return output_; }
  const std::shared_ptr<VessoraLoader>& loader() const { return loader_; }
  bool firstLoading() const { return firstLoading_; }

  void loadView() override;
  void viewDidLoad() override;
  void viewDidAppear() override;

 private:
  void removeSubviews();

  std::shared_ptr<MainControllerOutput> output_;
  ComponentCreation componentCreationClosure_;
  std::shared_ptr<VessoraLoader> loader_;
  bool firstLoading_ = true;
};

}  // namespace vessora
