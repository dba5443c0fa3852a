#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "ui/navigation/navigation_interfaces.h"

namespace vessora {

// A screen's answer to its stack when the header comes from a closure: the
// header is made on the first request and kept, since the bar finds it
// again by identity when popping back to the screen.
class LazyNavigationBarProvider : public NavigationBarViewControllerProvider {
 public:
  using HeaderCreation = std::function<ViewControllerPtr()>;

  explicit LazyNavigationBarProvider(HeaderCreation headerCreation)
      : headerCreationClosure_(std::move(headerCreation)) {}

  void setNavigationController(const std::shared_ptr<NavigationStackController>& stack) override {
    navigationController_ = stack;
  }
  ViewControllerPtr navigationBarViewController() override {
    if (!header_ && headerCreationClosure_) header_ = headerCreationClosure_();
    return header_;
  }

  std::shared_ptr<NavigationStackController> navigationController() const { return navigationController_.lock(); }

 private:
  HeaderCreation headerCreationClosure_;
  ViewControllerPtr header_;
  std::weak_ptr<NavigationStackController> navigationController_;
};

}  // namespace vessora
