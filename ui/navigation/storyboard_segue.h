#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/object.h"
#include "platform/appkit/view_controller.h"

namespace vessora {

// One relationship drawn between two controllers of a storyboard.
class StoryboardSegue {
 public:
  StoryboardSegue(std::optional<std::string> identifier, std::weak_ptr<appkit::ViewController> source,
                  std::shared_ptr<appkit::Object> destination)
      : identifier_(std::move(identifier)), source_(std::move(source)), destination_(std::move(destination)) {}
  virtual ~StoryboardSegue() = default;

  const std::optional<std::string>& identifier() const { return identifier_; }
  std::shared_ptr<appkit::ViewController> source() const { return source_.lock(); }
  const std::shared_ptr<appkit::Object>& destination() const { return destination_; }
  virtual void perform() = 0;

 private:
  std::optional<std::string> identifier_;
  std::weak_ptr<appkit::ViewController> source_;
  std::shared_ptr<appkit::Object> destination_;
};

// The stack's segues do nothing themselves: the source controller picks the
// relationship up while preparing for it.
class NavigationStackSegue : public StoryboardSegue {
 public:
  using StoryboardSegue::StoryboardSegue;
  void perform() override {}
};

// What a storyboard attaches to a controller for each of its segues: the
// identifier, when it has one, and how to make the destination.
struct SegueTemplate {
  std::optional<std::string> identifier;
  std::function<std::shared_ptr<appkit::Object>()> makeDestination;
};

// A controller that takes part in storyboard segues. Performing a segue
// makes its destination and a `NavigationStackSegue`, lets the controller
// prepare for it, then performs it.
class SegueSource {
 public:
  virtual ~SegueSource() = default;

  // Absent for controllers made in code.
  const std::optional<std::vector<SegueTemplate>>& segueTemplates() const { return segueTemplates_; }
  void setSegueTemplates(std::optional<std::vector<SegueTemplate>> templates) { segueTemplates_ = std::move(templates); }

  // Nothing when no template has that identifier.
  void performSegue(const std::string& identifier, const std::shared_ptr<appkit::Object>& sender);
  // Performs every template that has an identifier, in order.
  void performSegueTemplates();
  virtual void prepareForSegue(const StoryboardSegue& segue, const std::shared_ptr<appkit::Object>& sender) = 0;

 protected:
  // The controller the segues start from.
  virtual std::shared_ptr<appkit::ViewController> segueSourceController() = 0;

 private:
  std::optional<std::vector<SegueTemplate>> segueTemplates_;
};

}  // namespace vessora
