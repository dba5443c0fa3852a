/*
 * Builds the sign-in window's fixed frame, then swaps a single view beneath the logo. viewDidLoad
 * lays out the map, the optional strip and the logo, and ends by telling the output, which may
 * call present straight back. present fades out what is there and hands over to install, which
 * gets the new view from the creator and ties it to the logo. install therefore depends on
 * logotype_, which viewDidLoad sets.
 */
#include "account/screens/login_controller.h"

#include "account/screens/account_screen_style.h"
#include "platform/appkit/animation_context.h"
#include "platform/appkit/window.h"
#include "platform/quartz/image.h"
#include "ui/controls/views/image_view.h"

namespace vessora {

LoginController::LoginController(std::shared_ptr<LoginControllerOutput> output, Creator creator,
                                 std::shared_ptr<LoginBanner> banner)
    : output_(std::move(output)), creator_(std::move(creator)), banner_(std::move(banner)) {}

void LoginController::loadView() {
  auto root = appkit::make<appkit::View>();
  root->setAutoresizesSubviews(true);
  // With no constraints made from the autoresizing mask, the root takes its place from the edges
  // viewDidAppear ties to the superview.
  root->setTranslatesAutoresizingMaskIntoConstraints(false);
  root->setWantsLayer(true);
  root->layer()->setBackgroundColor(accountStyle::windowBackground);
  setView(root);
}

void LoginController::viewDidLoad() {
  appkit::ViewController::viewDidLoad();
  auto root = view();

  backgroundView_ = appkit::make<ImageView>();
  backgroundView_->setImage(quartz::Image::named("map.background"));
  backgroundView_->setImageScaling(appkit::ImageScaling::proportionallyUpOrDown);
  backgroundView_->isWindowDragging = true;
  backgroundView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  root->addSubview(backgroundView_);

  // The logo and the form sit under the banner and move down as it grows.
  const auto strip = banner_ ? banner_->view() : nullptr;
  // The strip is null both without a banner and when the banner gives no view; the logo then hangs
  // from the root's top.
  if (strip) {
    strip->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(strip);
  }

  auto logo = appkit::make<ImageView>();
  logo->setImage(quartz::Image::named("logo.login"));
  logo->setImageScaling(appkit::ImageScaling::proportionallyDown);
  // Priority 500 is weaker than the fixed size constraints below, so the image's own size gives
  // way to 115 by 87.
  logo->setContentCompressionResistancePriority(500, appkit::Orientation::horizontal);
  logo->setContentCompressionResistancePriority(500, appkit::Orientation::vertical);
  logo->setWantsLayer(true);
  logo->setTranslatesAutoresizingMaskIntoConstraints(false);
  root->addSubview(logo);
  logotype_ = logo;

  // For a root of 400 by 500 points these offsets give a map of 1000 by 800, starting 300 points
  // to the left.
  std::vector<appkit::ConstraintPtr> layout{
      // The map overhangs the window on three sides, so the window shows
      // its upper middle.
      backgroundView_->topAnchor().equalTo(root->topAnchor()),
      backgroundView_->bottomAnchor().equalTo(root->bottomAnchor(), 300),
      backgroundView_->leadingAnchor().equalTo(root->leadingAnchor(), -300),
      backgroundView_->trailingAnchor().equalTo(root->trailingAnchor(), 300),
  };
  if (strip) {
    layout.insert(layout.end(), {strip->topAnchor().equalTo(root->topAnchor()),
                                 strip->leadingAnchor().equalTo(root->leadingAnchor()),
                                 strip->trailingAnchor().equalTo(root->trailingAnchor())});
  }
  layout.insert(layout.end(), {logo->topAnchor().equalTo(strip ? strip->bottomAnchor() : root->topAnchor(), 17),
                               logo->centerXAnchor().equalTo(root->centerXAnchor()),
                               logo->widthAnchor().equalToConstant(115), logo->heightAnchor().equalToConstant(87)});
  appkit::LayoutConstraint::activate(layout);
  // Comes last because the output may present content at once, and install needs the logo in
  // place.
  output_->viewDidLoad();
}

void LoginController::viewDidAppear() {
  appkit::ViewController::viewDidAppear();
  auto root = view();
  auto parent = root->superview();
  if (!parent) return;
  // The view can appear more than once, so the earlier edges are released before new ones are tied
  // to the current superview.
  appkit::LayoutConstraint::deactivate(edges_);
  edges_ = {root->topAnchor().equalTo(parent->topAnchor()), root->leadingAnchor().equalTo(parent->leadingAnchor()),
            root->trailingAnchor().equalTo(parent->trailingAnchor()),
            root->bottomAnchor().equalTo(parent->bottomAnchor())};
  appkit::LayoutConstraint::activate(edges_);
}

void LoginController::present(const LoginSubmoduleType& type) {
  auto old = content_;
  // With nothing on screen to fade, as on the first call, the new content goes in at once.
  if (!old || !old->superview()) return install(type);
  content_.reset();
  // Held weakly so that a running fade does not keep a closed window alive. The completion owns
  // the old view and its own copy of the type, so both outlast this call.
  std::weak_ptr<LoginController> weak = sharedAs<LoginController>();
  appkit::AnimationContext::runAnimationGroup(
      [&](appkit::AnimationContext& context) {
        context.setDuration(fadeOutDuration);
        old->animator().setAlphaValue(0);
      },
      [weak, old, type] {
        old->setHidden(true);
        old->removeFromSuperview();
        if (auto self = weak.lock()) self->install(type);
      });
}

void LoginController::install(const LoginSubmoduleType& type) {
  auto made = creator_ ? creator_(type) : nullptr;
  // Without a view from the creator, or before viewDidLoad has made the logo, nothing is put in
  // and content_ stays as it was.
  if (!made || !logotype_) return;
  auto root = view();
  // Hidden until its constraints are active and content_ points to it.
  made->setHidden(true);
  made->setTranslatesAutoresizingMaskIntoConstraints(false);
  root->addSubview(made);
  // The content reaches past the window's bottom edge, as the map does.
  appkit::LayoutConstraint::activate({
      made->topAnchor().equalTo(logotype_->bottomAnchor(), 15),
      made->leadingAnchor().equalTo(root->leadingAnchor(), 15),
      made->trailingAnchor().equalTo(root->trailingAnchor(), -15),
      made->bottomAnchor().equalTo(root->bottomAnchor(), 30),
  });
  content_ = made;
  made->setHidden(false);
  if (auto w = root->window()) w->invalidateCursorRectsForView(*made);
}

void LoginController::showError(const std::optional<std::string>& text) {
  if (banner_) banner_->showError(text);
}

}  // namespace vessora
