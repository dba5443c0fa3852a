/*
 * Declares the header bar's view controller and the builder that joins it to its presenter. The
 * controller keeps the icons and the layout constants, reads the unread and pinned states through
 * emitters it does not own, and sends clicks on to its navigator. Its views come into being in
 * loadView and viewDidLoad, so the icon accessors give null before that, and go on doing so for an
 * icon the header does not have. The window style arrives from outside through updateDocked.
 */
#pragma once

#include <memory>

#include "app/window/header_interfaces.h"
#include "foundation/store/user_settings.h"
#include "platform/appkit/view_controller.h"
#include "platform/quartz/color.h"
#include "ui/routes/navigator.h"

namespace vessora {

namespace appkit {
class StatusItem;
}

class BellCircleView;
class HeaderTopView;
class ImageView;
class NotificationModuleInput;

// The bar at the top of the main screen, the notification list and the
// server list: a bell (with the unread dot) or a back arrow, the pin while
// docked, the logo and the menu icon.
class HeaderController : public appkit::ViewController, public HeaderControllerInput {
 public:
  static constexpr double leftIconLeading = 13.0;
  static constexpr double pinGap = 10.0;
  static constexpr double menuTrailing = 10.0;
  // Unlike the bell, the arrow does not scale with the bar.
  static constexpr appkit::Size backArrowSize{24.0, 14.0};
  static constexpr double logoWidthShare = 0.6;
  static constexpr double unreadDotSide = 5.0;
  static constexpr quartz::Color barColor = quartz::Color::rgb255(25, 33, 70);

  // The icons are looked up by these names when the view loads; a name that yields no picture
  // leaves its icon out.
  static constexpr const char* bellImage = "notification.bell";
  static constexpr const char* backImage = "navigation.left";
  static constexpr const char* pinImage = "application.pin";
  static constexpr const char* unpinImage = "application.unpin";
  static constexpr const char* logoImage = "vessora.logo";
  static constexpr const char* menuImage = "vessora.menu";

  // `unread` is where a bell header reads whether anything is unread; the
  // icons' routes go to `navigator`.
  HeaderController(HeaderControllerLeftIconType leftIcon, std::shared_ptr<HeaderControllerOutput> output,
                   Navigator navigator, std::weak_ptr<NotificationModuleInput> unread = {})
      : leftIcon_(leftIcon), output_(std::move(output)), navigator_(std::move(navigator)), unread_(std::move(unread)) {}

  HeaderControllerLeftIconType leftIcon() const { return leftIcon_; }
  const std::shared_ptr<HeaderControllerOutput>& output() const { return output_; }
  // Casts without a check, which holds because loadView installs a HeaderTopView.
  std::shared_ptr<HeaderTopView> topView();
  const std::shared_ptr<BellCircleView>& bellCircle() const { return bellCircle_; }
  const std::shared_ptr<ImageView>& leftImageView() const { return leftImageView_; }
  const std::shared_ptr<ImageView>& pinImageView() const { return pinImageView_; }
  const std::shared_ptr<ImageView>& logoImageView() const { return logoImageView_; }
  const std::shared_ptr<ImageView>& menuImageView() const { return menuImageView_; }

  void updateDocked(bool docked) override;

  void loadView() override;
  void viewDidLoad() override;
  void viewDidAppear() override;

 protected:
  void setUp() override;

 private:
  std::shared_ptr<ImageView> makeIcon(const char* image, void (HeaderController::*action)());
  // Both emitters come as raw pointers, null when their owner is gone, and are fetched anew at
  // each use.
  Emitter<bool>* unreadEmitter() const;
  Emitter<bool>* pinnedEmitter() const;
  void refreshUnreadDot();
  void refreshPinImage();
  void onIconAction();
  void onPinAction();
  void handleMenu();

  HeaderControllerLeftIconType leftIcon_;
  // Owned here; the presenter that the builder passes in refers back only weakly.
  std::shared_ptr<HeaderControllerOutput> output_;
  const Navigator navigator_;
  std::weak_ptr<NotificationModuleInput> unread_;
  std::shared_ptr<BellCircleView> bellCircle_;
  std::shared_ptr<ImageView> leftImageView_;
  // Stays null beside a back arrow, as only a bell header gets a pin.
  std::shared_ptr<ImageView> pinImageView_;
  std::shared_ptr<ImageView> logoImageView_;
  std::shared_ptr<ImageView> menuImageView_;
  // The superview the edges were last pinned to, held weakly so the header does not extend its
  // life.
  std::weak_ptr<appkit::View> pinnedTo_;
};

// Wires a header and its presenter.
class HeaderControllerBuilder {
 public:
  // Without a status item the presenter takes a tray as present, so only the stored style decides.
  static std::shared_ptr<HeaderController> build(HeaderControllerLeftIconType leftIcon,
                                                 std::weak_ptr<HeaderControllerModuleOutput> output,
                                                 std::weak_ptr<NotificationModuleInput> unread, UserSettings& settings,
                                                 Navigator navigator,
                                                 std::shared_ptr<appkit::StatusItem> statusItem = nullptr);
};

}  // namespace vessora
