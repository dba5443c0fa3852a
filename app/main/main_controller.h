#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "app/main/main_interfaces.h"
#include "platform/appkit/view_controller.h"
#include "platform/quartz/color.h"
#include "ui/navigation/navigation_interfaces.h"

namespace vessora {

class VessoraLoader;

// The main screen: the loading animation, or the panels stacked under the
// header as the presenter asks. Main thread only.
class MainController final : public appkit::ViewController,
                             public MainControllerInput,
                             public NavigationBarViewControllerProvider {
 public:
  static constexpr quartz::Color backgroundColor = quartz::Color::rgb255(21, 25, 53);
  static constexpr double loaderSide = 120.0;

  using HeaderCreation = std::function<ViewControllerPtr()>;
  // The panel's view, or null when the application has none to offer.
  using ComponentCreation = std::function<appkit::ViewPtr(MainControllerComponent)>;

  MainController(std::shared_ptr<MainControllerOutput> output, HeaderCreation headerCreation,
                 ComponentCreation componentCreation);

  void showLoading(bool loading) override;
  void setComponents(const std::vector<MainControllerComponent>& components) override;

  void setNavigationController(const std::shared_ptr<NavigationStackController>& stack) override {
    navigationController_ = stack;
  }
  ViewControllerPtr navigationBarViewController() override;

  const std::shared_ptr<MainControllerOutput>& output() const { return output_; }
  const std::shared_ptr<VessoraLoader>& loader() const { return loader_; }
  bool firstLoading() const { return firstLoading_; }

  void loadView() override;
  void viewDidLoad() override;
  void viewDidAppear() override;

 private:
  void removeSubviews();

  std::shared_ptr<MainControllerOutput> output_;
  HeaderCreation headerCreationClosure_;
  ComponentCreation componentCreationClosure_;
  std::shared_ptr<VessoraLoader> loader_;
  ViewControllerPtr header_;
  bool firstLoading_ = true;
  std::weak_ptr<NavigationStackController> navigationController_;
};

}  // namespace vessora
