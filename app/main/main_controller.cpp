/*
 * Fills one root view with either a centred loading animation or a vertical stack of panels. Once
 * that view loads, the output is told, and content then arrives through showLoading and
 * setComponents. The flag firstLoading_ starts true and drops when the loader is first shown;
 * after that a request to show loading leaves the view as it is. setComponents never reads or
 * changes the flag, so panels can be replaced at any time.
 */
#include "app/main/main_controller.h"

#include "platform/appkit/layout_constraint.h"
#include "platform/dispatch/thread_check.h"
#include "ui/controls/indicators/vessora_loader.h"
#include "ui/controls/views/view_extensions.h"

namespace vessora {

MainController::MainController(std::shared_ptr<MainControllerOutput> output, HeaderCreation headerCreation,
                               ComponentCreation componentCreation)
    : LazyNavigationBarProvider(std::move(headerCreation)),
      output_(std::move(output)),
      componentCreationClosure_(std::move(componentCreation)) {}

void MainController::loadView() {
  VESSORA_ASSERT_MAIN_QUEUE();
  auto body = appkit::make<appkit::View>();
  // The layer has to exist before its background colour can be set below.
  body->setWantsLayer(true);
  body->setAutoresizesSubviews(true);
  // viewDidAppear sizes this view with constraints, and constraints made from the autoresizing
  // mask would compete with them.
  body->setTranslatesAutoresizingMaskIntoConstraints(false);
  body->layer()->setBackgroundColor(backgroundColor);
  setView(body);
}

void MainController::viewDidLoad() {
  appkit::ViewController::viewDidLoad();
  output_->viewDidLoad();
}

void MainController::viewDidAppear() {
  appkit::ViewController::viewDidAppear();
  const auto body = view();
  // Edge constraints need a superview to refer to, so the pinning waits for the appearance and is
  // skipped while the view stands alone.
  if (body->superview()) appkit::LayoutConstraint::activate(pinToSuperviewEdges(body));
  bringWindowToFrontAfterDelay(body);
}

void MainController::removeSubviews() {
  // A copy: removing a view changes the list.
  const auto subviews = view()->subviews();
  for (const auto& sub : subviews) sub->removeFromSuperview();
}

void MainController::showLoading(bool loading) {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (!firstLoading_) {
    // Once the loader has been shown, false still clears whatever is on screen, panels included,
    // while true changes nothing.
    if (!loading) removeSubviews();
    return;
  }
  removeSubviews();
  if (!loading) return;
  if (!loader_) loader_ = appkit::make<VessoraLoader>(appkit::Rect{}, false);
  loader_->setTranslatesAutoresizingMaskIntoConstraints(false);
  loader_->setArcWidth(5.0);
  loader_->updateLayer();
  const auto body = view();
  // The loader joins the tree before its constraints are activated, since they tie it to body and
  // both must share an ancestor.
  body->addSubview(loader_);
  appkit::LayoutConstraint::activate({loader_->centerXAnchor().equalTo(body->centerXAnchor()),
                                      loader_->centerYAnchor().equalTo(body->centerYAnchor()),
                                      loader_->widthAnchor().equalToConstant(loaderSide),
                                      loader_->heightAnchor().equalToConstant(loaderSide)});
  if (!loader_->wasAnimated()) loader_->startRotation(false);
  // Cleared only on this path: showLoading(false) on a fresh controller returns earlier and leaves
  // the first loading still to come.
  firstLoading_ = false;
}

void MainController::setComponents(const std::vector<MainControllerComponent>& components) {
  VESSORA_ASSERT_MAIN_QUEUE();
  removeSubviews();
  const auto body = view();
  std::vector<appkit::ViewPtr> panels;
  for (const auto component : components) {
    // A null panel is dropped here, so the stack closes over the gap. If the third of five
    // components gives none, four panels remain and the fourth component's panel hangs from the
    // second's.
    if (auto panel = componentCreationClosure_ ? componentCreationClosure_(component) : nullptr) {
      panels.push_back(std::move(panel));
    }
  }
  // Every panel is added before any constraint is activated, because each one below the first is
  // tied to its neighbour as well as to body.
  for (const auto& panel : panels) body->addSubview(panel);
  std::vector<appkit::ConstraintPtr> constraints;
  for (std::size_t i = 0; i < panels.size(); ++i) {
    auto& panel = *panels[i];
    constraints.push_back(panel.leadingAnchor().equalTo(body->leadingAnchor()));
    constraints.push_back(panel.trailingAnchor().equalTo(body->trailingAnchor()));
    constraints.push_back(i == 0 ? panel.topAnchor().equalTo(body->topAnchor())
                                 : panel.topAnchor().equalTo(panels[i - 1]->bottomAnchor()));
  }
  // Only a full stack reaches the bottom edge; a shorter one leaves the
  // space below its last panel free. Counted by the panels made: without
  // the traffic panel, which takes what the others leave, the last one has
  // a fixed height and cannot stretch to the edge.
  if (panels.size() == std::size(allMainControllerComponents)) {
    constraints.push_back(panels.back()->bottomAnchor().equalTo(body->bottomAnchor()));
  }
  appkit::LayoutConstraint::activate(constraints);
}

}  // namespace vessora
