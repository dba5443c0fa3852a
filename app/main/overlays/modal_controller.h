#pragma once

#include <memory>
#include <vector>

#include "app/main/overlays/modal_interfaces.h"
#include "platform/appkit/layout_constraint.h"
#include "platform/appkit/view_controller.h"
#include "platform/quartz/color.h"
#include "ui/navigation/view_controllers_stack_manager.h"

namespace vessora {

class DynamicTextField;
class FlatButton;
class ImageView;

namespace appkit {
class ScrollView;
class TextField;
}

// The in-window dialog: an opaque page over the top screen with an optional
// close icon and picture, a title, a description and an action button. One
// controller serves every dialog of the run; it counts as shown while it
// has a parent controller.
class ModalController : public appkit::ViewController, public ModalControllerInput {
 public:
  static constexpr quartz::Color background = quartz::Color::rgb255(4, 8, 43);
  static constexpr quartz::Color green = quartz::Color::rgb255(42, 216, 153);
  static constexpr quartz::Color orange = quartz::Color::rgb255(255, 143, 0);
  static constexpr quartz::Color descriptionColor = quartz::Color::rgb255(122, 134, 190);
  static constexpr double sideInset = 10.0;
  static constexpr double descriptionHeightWithoutImage = 60.0;
  static constexpr double titleHeight = 54.0;
  static constexpr double buttonHeight = 39.0;
  static constexpr double buttonWidthShare = 0.8;
  static constexpr appkit::Size imageSize{25.0, 35.0};
  static constexpr appkit::Size closeSize{23.0, 23.0};
  // The least room the dialog keeps between its edges and what it shows.
  static constexpr double edgeMargin = 10.0;

  explicit ModalController(std::weak_ptr<ViewControllersStackManager> stackManager);

  void setOutput(std::weak_ptr<ModalControllerOutput> output) { output_ = std::move(output); }

  const std::shared_ptr<ImageView>& closeButton() const { return closeButton_; }
  const std::shared_ptr<ImageView>& imageView() const { return imageView_; }
  const std::shared_ptr<appkit::TextField>& titleField() const { return titleField_; }
  const std::shared_ptr<DynamicTextField>& descriptionField() const { return descriptionField_; }
  const std::shared_ptr<FlatButton>& actionButton() const { return actionButton_; }
  const appkit::ConstraintPtr& descriptionHeight() const { return descriptionHeight_; }
  // Holds the description: a text taller than the dialog has room for
  // scrolls in it.
  const std::shared_ptr<appkit::ScrollView>& descriptionScroll() const { return descriptionScroll_; }

  void loadView() override;
  void viewDidLoad() override;
  void viewDidAppear() override;

  void present() override;
  void configure(bool closable, const std::optional<std::string>& imageName, const std::optional<std::string>& title,
                 const std::optional<std::string>& description,
                 const std::optional<std::string>& buttonTitle) override;
  void dismiss() override;
  bool isPresented() const override { return parent() != nullptr; }

 private:
  // Gives the description the height its lines take at its own font, from
  // the base height up to what the dialog's other parts leave it, and
  // scrolls what is left over.
  void fitDescription();
  double descriptionRoom(double dialogHeight) const;

  std::weak_ptr<ModalControllerOutput> output_;
  std::weak_ptr<ViewControllersStackManager> stackManager_;
  std::shared_ptr<ImageView> closeButton_;
  std::shared_ptr<ImageView> imageView_;
  std::shared_ptr<appkit::TextField> titleField_;
  std::shared_ptr<DynamicTextField> descriptionField_;
  std::shared_ptr<appkit::ScrollView> descriptionScroll_;
  std::shared_ptr<FlatButton> actionButton_;
  appkit::ConstraintPtr descriptionHeight_;
  // The pins to the screen the dialog lies on, replaced on each showing.
  std::vector<appkit::ConstraintPtr> edges_;
};

}  // namespace vessora
