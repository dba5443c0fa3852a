#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ui/routes/route.h"

namespace vessora {

// What every coordinator is: a node of the application's chain of screen
// coordinators (each points to the one that was current when it started),
// with an identity, and the routes it accepts and handles. Main thread only.
class CoordinatorProtocol {
 public:
  CoordinatorProtocol();
  virtual ~CoordinatorProtocol() = default;
  CoordinatorProtocol(const CoordinatorProtocol&) = delete;
  CoordinatorProtocol& operator=(const CoordinatorProtocol&) = delete;

  const std::shared_ptr<CoordinatorProtocol>& currentCoordinator() const { return currentCoordinator_; }
  void setCurrentCoordinator(std::shared_ptr<CoordinatorProtocol> coordinator) {
    currentCoordinator_ = std::move(coordinator);
  }
  const std::shared_ptr<CoordinatorProtocol>& previousCoordinator() const { return previousCoordinator_; }
  void setPreviousCoordinator(std::shared_ptr<CoordinatorProtocol> coordinator) {
    previousCoordinator_ = std::move(coordinator);
  }
  const std::string& uniqueIdentifier() const { return uniqueIdentifier_; }

  // Called once, when the coordinator becomes current (or at launch for the
  // long-lived ones). Does nothing unless overridden.
  virtual void start() {}
  // Closes the coordinator's screen, then calls the completion.
  virtual void finish(bool animated, const std::function<void()>& completion);
  virtual void navigate(const Route& route) = 0;
  virtual bool canHandle(const Route& route) = 0;

 private:
  std::shared_ptr<CoordinatorProtocol> currentCoordinator_;
  std::shared_ptr<CoordinatorProtocol> previousCoordinator_;
  const std::string uniqueIdentifier_;
};

}  // namespace vessora
