/*
 * Declares the welcome sheet as a pair: a window controller for the borderless window and a view
 * controller with the fields, colours and sizes. The view controller is driven through
 * TutorialControllerInput and reports loading and the button click through a weak output, which
 * has to be set before the view loads. Whether the sheet is up is read from windowController_
 * alone.
 */
#pragma once

#include <memory>

#include "app/main/overlays/tutorial_interfaces.h"
#include "platform/appkit/view_controller.h"
#include "platform/appkit/window.h"
#include "platform/appkit/window_controller.h"
#include "platform/quartz/color.h"
#include "ui/navigation/view_controllers_stack_manager.h"

namespace vessora {

class DynamicTextField;
class EditTextField;
class FlatButton;
class TutorialController;

namespace appkit {
class TextField;
}

// The sheet's borderless window; it may always be closed.
class TutorialWindowController final : public appkit::WindowController, public appkit::WindowDelegate {
 public:
  TutorialWindowController(std::shared_ptr<appkit::Window> window, std::shared_ptr<TutorialController> controller);

  const std::shared_ptr<TutorialController>& viewController() const { return viewController_; }
  bool windowShouldClose(appkit::Window&) override { return true; }

 private:
  // A strong pointer, answered by an equally strong TutorialController::windowController_; the
  // pair can be freed once hide() has emptied that side.
  std::shared_ptr<TutorialController> viewController_;
};

// The welcome sheet: a child window laid exactly over the popover or the
// window, with the account's address, the stored user name and password
// (selectable, so they can be copied), a reminder and a button that closes
// it for good.
class TutorialController : public appkit::ViewController, public TutorialControllerInput {
 public:
  static constexpr quartz::Color background = quartz::Color::rgb255(21, 25, 53);
  static constexpr quartz::Color secondaryText = quartz::Color::rgb255(162, 169, 210);
  static constexpr quartz::Color boxColor = quartz::Color::rgb255(32, 40, 100);
  static constexpr quartz::Color separatorColor = quartz::Color::rgb255(32, 35, 80);
  static constexpr quartz::Color barColor = quartz::Color::rgb255(30, 35, 70);
  static constexpr quartz::Color buttonColor = quartz::Color::rgb255(52, 57, 130);
  static constexpr quartz::Color buttonHighlight = quartz::Color::rgb255(85, 90, 175);
  // Becomes fixed width and height constraints, so a longer translated title does not widen the
  // button.
  static constexpr appkit::Size buttonSize{220.0, 40.0};
  // For the root view, set in show(). The bottom bar fills the root's lower corners and repeats
  // the 5.0 in viewDidLoad, so change both together.
  static constexpr double cornerRadius = 5.0;

  explicit TutorialController(std::weak_ptr<ViewControllersStackManager> stackManager);

  void setOutput(std::weak_ptr<TutorialControllerOutput> output) { output_ = std::move(output); }
  // Null unless the sheet is up.
  const std::shared_ptr<TutorialWindowController>& windowController() const { return windowController_; }

  // The fields behind these accessors exist from construction on, but get their style and place
  // when the view loads.
  const std::shared_ptr<appkit::TextField>& titleField() const { return titleField_; }
  const std::shared_ptr<appkit::TextField>& subtitleField() const { return subtitleField_; }
  const std::shared_ptr<EditTextField>& emailField() const { return emailField_; }
  const std::shared_ptr<EditTextField>& usernameValueField() const { return usernameValueField_; }
  const std::shared_ptr<EditTextField>& passwordValueField() const { return passwordValueField_; }
  const std::shared_ptr<DynamicTextField>& reminderField() const { return reminderField_; }
  const std::shared_ptr<FlatButton>& useTheAppButton() const { return useTheAppButton_; }

  void loadView() override;
  void viewDidLoad() override;

  void show() override;
  void hide() override;
  bool isShown() const override { return windowController_ != nullptr; }
  void fill(const TutorialFill& values) override;

 private:
  std::shared_ptr<appkit::View> applicationViewAboveTop() const;

  // May have expired or be empty; show() then puts up nothing.
  std::weak_ptr<ViewControllersStackManager> stackManager_;
  // Weak because the presenter behind it owns this controller. A strong pointer would close a
  // cycle, and the presenter's destructor, which hides the sheet, would not run.
  std::weak_ptr<TutorialControllerOutput> output_;
  std::shared_ptr<TutorialWindowController> windowController_;
  std::shared_ptr<appkit::TextField> titleField_, subtitleField_;
  std::shared_ptr<EditTextField> emailField_;
  std::shared_ptr<appkit::TextField> usernameField_;
  std::shared_ptr<EditTextField> usernameValueField_;
  std::shared_ptr<appkit::TextField> passwordField_;
  std::shared_ptr<EditTextField> passwordValueField_;
  std::shared_ptr<DynamicTextField> reminderField_;
  std::shared_ptr<appkit::View> bottomView_, recordFormView_, recordFormLineView_;
  std::shared_ptr<FlatButton> useTheAppButton_;
};

}  // namespace vessora
