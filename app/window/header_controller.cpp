/*
 * Lays out the header bar and turns its clicks into navigation routes or a change of the pinned
 * state. Data comes in from two sides: an unread emitter, followed by subscription, drives the
 * dot, and the presenter calls updateDocked for the window style. Loading the view creates the
 * icons first, then their constraints, and only then tells the output, which answers through
 * updateDocked. An icon whose picture cannot be found is left out, and the layout skips its
 * constraints.
 */
#include "app/window/header_controller.h"

#include "app/window/header_controller_presenter.h"
#include "app/window/header_top_view.h"
#include "messaging/notifications/notification_presenter.h"
#include "platform/appkit/weak_action.h"
#include "platform/quartz/image.h"
#include "platform/quartz/layer.h"
#include "ui/controls/indicators/bell_circle_view.h"
#include "ui/controls/views/image_view.h"
#include "ui/controls/views/view_extensions.h"

namespace vessora {

// The controller holds the presenter strongly and the presenter holds it weakly, so the two form
// no cycle. The view input has to be set before the view loads, as the presenter answers
// viewDidLoad through it.
std::shared_ptr<HeaderController> HeaderControllerBuilder::build(HeaderControllerLeftIconType leftIcon,
                                                                 std::weak_ptr<HeaderControllerModuleOutput> output,
                                                                 std::weak_ptr<NotificationModuleInput> unread,
                                                                 UserSettings& settings, Navigator navigator,
                                                                 std::shared_ptr<appkit::StatusItem> statusItem) {
  auto presenter = HeaderControllerPresenter::make(std::move(output), settings, std::move(statusItem));
  auto controller = appkit::make<HeaderController>(leftIcon, presenter, std::move(navigator), std::move(unread));
  presenter->setViewInput(controller);
  return controller;
}

void HeaderController::setUp() {
  appkit::ViewController::setUp();
  if (leftIcon_ != HeaderControllerLeftIconType::bell) return;
  if (auto* unread = unreadEmitter()) {
    // A weak capture, so the subscription does not keep the header alive; the callback returns
    // false once the header is gone.
    std::weak_ptr<HeaderController> weak = sharedAs<HeaderController>();
    unread->subscribe([weak](bool) {
      auto self = weak.lock();
      if (!self) return false;
      self->refreshUnreadDot();
      return true;
    });
  }
}

std::shared_ptr<HeaderTopView> HeaderController::topView() { return std::static_pointer_cast<HeaderTopView>(view()); }

// The pointer does not keep the source alive, so callers use it at once and do not store it; null
// means the source is gone or none was given.
Emitter<bool>* HeaderController::unreadEmitter() const {
  auto source = unread_.lock();
  return source ? &source->hasUnreadEmitter() : nullptr;
}

Emitter<bool>* HeaderController::pinnedEmitter() const {
  auto host = output_ ? output_->moduleOutput() : nullptr;
  return host ? &host->pinnedPopover() : nullptr;
}

void HeaderController::loadView() {
  auto bar = appkit::make<HeaderTopView>();
  bar->setAutoresizesSubviews(true);
  bar->setTranslatesAutoresizingMaskIntoConstraints(false);
  bar->setWantsLayer(true);
  bar->layer()->setBackgroundColor(quartz::Color::clear());
  setView(bar);
}

// Gives null when the picture is missing, and a null action makes a plain picture without hand
// cursor or click. It adds the icon to view(), so the view must be set already.
std::shared_ptr<ImageView> HeaderController::makeIcon(const char* image, void (HeaderController::*action)()) {
  auto picture = quartz::Image::named(image);
  if (!picture) return nullptr;
  auto icon = appkit::make<ImageView>();
  icon->setImage(std::move(picture));
  icon->setImageScaling(appkit::ImageScaling::proportionallyUpOrDown);
  icon->setTranslatesAutoresizingMaskIntoConstraints(false);
  if (action) {
    icon->setUseHandCursor(true);
    icon->setOnAction(appkit::weakAction(sharedAs<HeaderController>(), action));
  }
  view()->addSubview(icon);
  return icon;
}

void HeaderController::viewDidLoad() {
  appkit::ViewController::viewDidLoad();
  const bool bell = leftIcon_ == HeaderControllerLeftIconType::bell;
  leftImageView_ = makeIcon(bell ? bellImage : backImage, &HeaderController::onIconAction);
  if (leftImageView_) leftImageView_->increaseHitArea = true;
  if (bell) {
    auto* pinned = pinnedEmitter();
    // The value may be unset, which counts as not pinned.
    pinImageView_ = makeIcon(pinned && pinned->value() == true ? unpinImage : pinImage, &HeaderController::onPinAction);
    if (pinImageView_) pinImageView_->increaseHitArea = true;
  }
  logoImageView_ = makeIcon(logoImage, nullptr);
  menuImageView_ = makeIcon(menuImage, &HeaderController::handleMenu);
  if (menuImageView_) menuImageView_->allowLeftClickMenu = true;
  if (bell && leftImageView_) {
    // An unread change can arrive before the view loads, and refreshUnreadDot has then made the
    // dot already; it is reused here.
    if (!bellCircle_) bellCircle_ = appkit::make<BellCircleView>();
    bellCircle_->setHidden(true);
    bellCircle_->setTranslatesAutoresizingMaskIntoConstraints(false);
    leftImageView_->addSubview(bellCircle_);
  }

  auto bar = view();
  bar->layer()->setBackgroundColor(barColor);

  std::vector<appkit::ConstraintPtr> constraints;
  auto add = [&](std::initializer_list<appkit::ConstraintPtr> more) {
    constraints.insert(constraints.end(), more);
  };
  if (leftImageView_) {
    auto& left = leftImageView_;
    add({left->leadingAnchor().equalTo(bar->leadingAnchor(), leftIconLeading),
         left->centerYAnchor().equalTo(bar->centerYAnchor())});
    if (bell) {
      // In a bar 50 points high the bell is 25 high and 25 * 0.8 = 20 wide, and the pin next to it
      // 25 high and 15 wide.
      add({left->heightAnchor().equalTo(bar->heightAnchor(), 0.5, 0),
           left->widthAnchor().equalTo(left->heightAnchor(), 0.8, 0)});
    } else {
      add({left->widthAnchor().equalToConstant(backArrowSize.width),
           left->heightAnchor().equalToConstant(backArrowSize.height)});
    }
    if (pinImageView_) {
      auto& pin = pinImageView_;
      add({pin->leadingAnchor().equalTo(left->trailingAnchor(), pinGap),
           pin->centerYAnchor().equalTo(bar->centerYAnchor()), pin->heightAnchor().equalTo(bar->heightAnchor(), 0.5, 0),
           pin->widthAnchor().equalTo(pin->heightAnchor(), 0.6, 0)});
    }
  }
  if (logoImageView_) {
    auto& logo = logoImageView_;
    add({logo->centerXAnchor().equalTo(bar->centerXAnchor()), logo->centerYAnchor().equalTo(bar->centerYAnchor()),
         logo->widthAnchor().equalTo(bar->widthAnchor(), logoWidthShare, 0),
         logo->heightAnchor().equalTo(bar->heightAnchor(), 0.35, 0)});
  }
  if (menuImageView_) {
    auto& menu = menuImageView_;
    add({menu->trailingAnchor().equalTo(bar->trailingAnchor(), -menuTrailing),
         menu->centerYAnchor().equalTo(bar->centerYAnchor()), menu->heightAnchor().equalTo(bar->heightAnchor(), 0.8, 0),
         menu->widthAnchor().equalTo(menu->heightAnchor(), 1.1, 0)});
  }
  if (bellCircle_ && leftImageView_) {
    auto& dot = bellCircle_;
    add({dot->topAnchor().equalTo(leftImageView_->topAnchor(), 5.0), dot->widthAnchor().equalToConstant(unreadDotSide),
         dot->heightAnchor().equalToConstant(unreadDotSide),
         dot->trailingAnchor().equalTo(leftImageView_->trailingAnchor(), -3.0)});
    refreshUnreadDot();
  }
  // Activated together at the end, when the icons are in the bar and the dot in the bell, because
  // a constraint needs its two views in one hierarchy.
  appkit::LayoutConstraint::activate(constraints);

  // Last, because the presenter answers with updateDocked, which can hide the pin only once the
  // pin exists.
  if (output_) output_->viewDidLoad();
}

void HeaderController::viewDidAppear() {
  appkit::ViewController::viewDidAppear();
  auto bar = view();
  auto super = bar->superview();
  // Shown again in the same bar area, the header is pinned there already.
  if (!super || pinnedTo_.lock() == super) return;
  // Pinning needs a superview, so it waits until the header has appeared in one; a move to another
  // superview pins it anew.
  pinToSuperviewEdges(bar);
  pinnedTo_ = super;
}

void HeaderController::updateDocked(bool docked) {
  topView()->isDocked = docked;
  if (pinImageView_) pinImageView_->setHidden(!docked);
}

// Shows the dot only while the host and the unread source are both alive and the value is true; an
// unset value hides it.
void HeaderController::refreshUnreadDot() {
  if (!bellCircle_) bellCircle_ = appkit::make<BellCircleView>();
  // The mark belongs to the screen that hosts the header: without it, none.
  const bool hosted = output_ && output_->moduleOutput();
  auto* unread = unreadEmitter();
  bellCircle_->setHidden(!(hosted && unread && unread->value() == true));
}

// Needs pinImageView_ to exist, which onPinAction checks before it calls.
void HeaderController::refreshPinImage() {
  auto* pinned = pinnedEmitter();
  pinImageView_->setImage(quartz::Image::named(pinned && pinned->value() == true ? unpinImage : pinImage));
}

void HeaderController::onIconAction() {
  if (!output_) return;
  navigator_.navigate(leftIcon_ == HeaderControllerLeftIconType::bell ? Route::notification : Route::back);
}

// An unset value stays unset, since there is nothing to flip. From false it emits true, and the
// picture, chosen by reading the emitter again, becomes the unpin one.
void HeaderController::onPinAction() {
  if (!output_ || !pinImageView_) return;
  if (auto* pinned = pinnedEmitter(); pinned && pinned->value()) pinned->emit(!*pinned->value());
  refreshPinImage();
}

void HeaderController::handleMenu() {
  if (output_) navigator_.navigate(Route::menu);
}

}  // namespace vessora
