/*
 * Builds the settings window: a toolbar on top, the active pane below, and a style controller that
 * fills the toolbar with either one button per pane or a single segmented control. A click goes
 * from the toolbar item through the style controller to `activateTab`, which swaps the pane,
 * records the index and tells the style controller which item to mark. The style controllers refer
 * back to the tab controller weakly, since it holds the style controller itself. `make` wires the
 * parts together, and its order matters: the style controller must be set and the window laid out
 * before the first tab is activated.
 */
#include "preferences/toolbar_preferences.h"

#include <algorithm>

#include "platform/appkit/animation_context.h"
#include "platform/appkit/button.h"
#include "platform/appkit/event.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/weak_action.h"
#include "platform/quartz/font.h"
#include "platform/quartz/timing_function.h"
#include "platform/system/bundle.h"
#include "preferences/preferences_style.h"
#include "ui/controls/buttons/label_segment.h"
#include "ui/controls/buttons/segmented_control.h"

namespace vessora {
namespace {

constexpr double itemWidth = 72;

// Hands Command-W to its controller before anything else sees it.
class ContainerWindow final : public appkit::Window {
 public:
  using appkit::Window::Window;
  // A window controller that is missing or of another type fails the cast, and the key then takes
  // the window's normal route.
  bool performKeyEquivalent(const appkit::Event& event) override {
    if (auto controller = std::dynamic_pointer_cast<PreferencesWindowController>(windowController())) {
      if (controller->handleKey(event)) return true;
    }
    return appkit::Window::performKeyEquivalent(event);
  }
};

std::string applicationName() {
  const auto bundle = system::Bundle::main();
  // The first key that holds a string wins; a value of another type is passed over like a missing
  // one.
  for (const char* key : {"CFBundleDisplayName", "CFBundleName", "CFBundleExecutable"}) {
    if (const auto* value = bundle->object(key)) {
      if (const auto* text = std::get_if<std::string>(value)) return *text;
    }
  }
  return "<Unknown App Name>";
}

}  // namespace

// Toolbar.

void PreferencesToolbar::setItems(std::vector<std::string> identifiers, std::vector<std::shared_ptr<appkit::View>> views) {
  // The old views leave the toolbar before the list is replaced; afterwards nothing here would
  // refer to them and they would stay on screen.
  for (const auto& view : views_) {
    if (view) view->removeFromSuperview();
  }
  // Both lists run in parallel and must have the same length, because the lookups below use one
  // index for both. A null view stands for a flexible space.
  identifiers_ = std::move(identifiers);
  views_ = std::move(views);
  for (const auto& view : views_) {
    if (view) addSubview(view);
  }
  setNeedsLayout(true);
}

std::shared_ptr<appkit::View> PreferencesToolbar::itemView(const std::string& identifier) const {
  for (size_t i = 0; i < identifiers_.size(); ++i) {
    if (identifiers_[i] == identifier) return views_[i];
  }
  // Callers cannot tell an unknown identifier from a flexible space, as both give null.
  return nullptr;
}

void PreferencesToolbar::setSelectedItemIdentifier(std::optional<std::string> identifier) {
  selected_ = std::move(identifier);
  for (size_t i = 0; i < identifiers_.size(); ++i) {
    // Flexible spaces are null and fail this cast, as does any view that is not a button, so they
    // are skipped.
    if (auto button = std::dynamic_pointer_cast<appkit::Button>(views_[i])) {
      const bool selected = selected_ == identifiers_[i];
      button->setState(selected ? appkit::ControlState::on : appkit::ControlState::off);
      // The plain buttons look alike in either state; the others recede.
      button->setAlphaValue(selected ? 1.0 : 0.55);
    }
  }
}

// Shares the width left over by the items equally among the flexible spaces. With a width of 550
// and three items of 72 between two spaces, `fixed` is 216 and each gap is (550 - 216) / 2 = 167,
// so the items start at 167, 239 and 311.
void PreferencesToolbar::layout() {
  appkit::View::layout();
  double fixed = 0;
  int flexible = 0;
  for (const auto& view : views_) {
    if (view) {
      fixed += std::max(view->frame().size.width, view->intrinsicContentSize().width);
    } else {
      ++flexible;
    }
  }
  // Without flexible spaces there is no division and the items sit at the left. When the items are
  // wider than the toolbar the gap is 0 and they run past the right edge instead of overlapping.
  const double gap = flexible ? std::max(0.0, (bounds().size.width - fixed) / flexible) : 0;
  double x = 0;
  for (const auto& view : views_) {
    if (!view) {
      x += gap;
      continue;
    }
    // An item is at least 30 high, unless the toolbar itself is lower than that.
    const auto size = appkit::Size{std::max(view->frame().size.width, view->intrinsicContentSize().width),
                                   std::min(bounds().size.height, std::max(view->frame().size.height, 30.0))};
    view->setFrame({x, (bounds().size.height - size.height) / 2, size.width, size.height});
    x += size.width;
  }
}

// Toolbar-item style.

ToolbarItemStyleViewController::ToolbarItemStyleViewController(std::shared_ptr<PreferencesToolbar> toolbar,
                                                               std::vector<PreferencePanePtr> panes,
                                                               std::weak_ptr<PreferencesStyleControllerOutput> output,
                                                               bool centered)
    : toolbar_(std::move(toolbar)), panes_(std::move(panes)), output_(std::move(output)), centered_(centered) {}

// The space at each end gets the same gap in the toolbar's layout, which centres the pane items.
std::vector<std::string> ToolbarItemStyleViewController::toolbarItemIdentifiers() const {
  std::vector<std::string> identifiers;
  if (centered_) identifiers.emplace_back(flexibleSpaceItemIdentifier);
  for (const auto& pane : panes_) identifiers.push_back(pane->preferencePaneIdentifier().rawValue);
  if (centered_) identifiers.emplace_back(flexibleSpaceItemIdentifier);
  return identifiers;
}

std::shared_ptr<appkit::View> ToolbarItemStyleViewController::toolbarItem(const std::string& preferenceIdentifier) {
  for (const auto& pane : panes_) {
    if (pane->preferencePaneIdentifier().rawValue != preferenceIdentifier) continue;
    auto item = appkit::Button::withTitle(
        pane->preferencePaneTitle(),
        appkit::weakAction(sharedAs<ToolbarItemStyleViewController>(),
                           [](ToolbarItemStyleViewController& self, appkit::Control& sender) {
                             // The output is locked at click time, so a click after the tab
                             // controller has gone does nothing.
                             if (auto output = self.output_.lock()) output->activateTab(sender.identifier(), true);
                           }));
    // The click handler reads this identifier back from the sender to find the pane, so it must
    // match the pane's own.
    item->setIdentifier(preferenceIdentifier);
    item->setButtonType(appkit::ButtonType::onOff);
    item->setBezelStyle(appkit::BezelStyle::recessed);
    item->setImage(pane->toolbarItemIcon());
    item->setImagePosition(appkit::ImagePosition::imageAbove);
    item->setFrameSize({itemWidth, 44});
    return item;
  }
  return nullptr;
}

void ToolbarItemStyleViewController::selectTab(int index) {
  if (index < 0 || static_cast<size_t>(index) >= panes_.size()) return;
  toolbar_->setSelectedItemIdentifier(panes_[static_cast<size_t>(index)]->preferencePaneIdentifier().rawValue);
}

// Segmented-control style.

SegmentedControlStyleViewController::SegmentedControlStyleViewController(
    std::vector<PreferencePanePtr> panes, std::weak_ptr<PreferencesStyleControllerOutput> output)
    : panes_(std::move(panes)), output_(std::move(output)) {}

void SegmentedControlStyleViewController::setUp() {
  appkit::Responder::setUp();
  // Handles the menu items made in `toolbarItem`, whose tags are pane indexes. A sender that is
  // not a menu item is ignored.
  setActionHandler(menuAction, [this](const std::shared_ptr<appkit::Object>& sender) {
    auto item = std::dynamic_pointer_cast<appkit::MenuItem>(sender);
    if (auto output = output_.lock(); output && item) output->activateTab(item->tag(), true);
  });
}

// Builds the control on first use and keeps it, so `toolbarItem` and `selectTab` work on the same
// one. The titles are read only at that time.
const std::shared_ptr<SegmentedControl>& SegmentedControlStyleViewController::segmentedControl() {
  if (segmentedControl_) return segmentedControl_;
  std::vector<std::string> titles;
  double widest = 0, tallest = 0;
  const auto font = quartz::Font::system(13);
  for (const auto& pane : panes_) {
    titles.push_back(pane->preferencePaneTitle());
    const auto size = quartz::measureText(titles.back(), font);
    widest = std::max(widest, size.width);
    tallest = std::max(tallest, size.height);
  }
  // All segments take the size of the largest title plus padding: with a widest title of 60 and a
  // tallest of 16, each is 96 by 28.
  const appkit::Size segment{widest + 36, tallest + 12};
  const double count = static_cast<double>(panes_.size());
  LabelSegment::Style look;
  look.normalFont = font;
  look.selectedFont = font;
  look.normalTextColor = prefstyle::muted;
  look.selectedTextColor = quartz::Color::white();
  look.normalBackgroundColor = quartz::Color::clear();
  look.selectedBackgroundColor = prefstyle::card;
  // The width adds count + 1 points to the segments: three segments of 96 give 3 + 1 + 288 = 292.
  segmentedControl_ = appkit::make<SegmentedControl>(
      appkit::Rect{0, 0, count + 1 + count * segment.width, segment.height}, LabelSegment::segments(titles, 1, look),
      -1);
  segmentedControl_->setIdentifier("toolbarSegmentedControl");
  // The handler receives the controller as `self` instead of capturing a shared pointer, which
  // would form a cycle with the control the controller owns.
  segmentedControl_->setOnAction(appkit::weakAction(sharedAs<SegmentedControlStyleViewController>(),
                                                   [](SegmentedControlStyleViewController& self) {
                                                     if (auto output = self.output_.lock()) {
                                                       output->activateTab(self.segmentedControl()->index(), true);
                                                     }
                                                   }));
  return segmentedControl_;
}

std::vector<std::string> SegmentedControlStyleViewController::toolbarItemIdentifiers() const {
  return {flexibleSpaceItemIdentifier, itemIdentifier, flexibleSpaceItemIdentifier};
}

std::shared_ptr<appkit::View> SegmentedControlStyleViewController::toolbarItem(const std::string& identifier) {
  if (identifier != itemIdentifier) return nullptr;
  // Starts afresh, so asking for the item twice does not double the menu entries.
  subitems_.clear();
  for (size_t i = 0; i < panes_.size(); ++i) {
    const auto title = panes_[i]->preferencePaneTitle();
    auto menuForm = std::make_shared<appkit::MenuItem>(title, menuAction, "");
    // The tag carries the pane index to the handler registered in `setUp`.
    menuForm->setTag(static_cast<int>(i));
    menuForm->setTarget(sharedAs<appkit::Responder>());
    subitems_.push_back({"segment-" + title, title, std::move(menuForm)});
  }
  return segmentedControl();
}

// Does no range check of its own; `activateTab` has already turned away an index without a pane.
void SegmentedControlStyleViewController::selectTab(int index) { segmentedControl()->setIndex(index, false); }

// Tab view controller.

void PreferencesTabViewController::loadView() {
  auto root = appkit::make<appkit::View>();
  root->setTranslatesAutoresizingMaskIntoConstraints(false);
  setView(root);
}

// Uses the application's name only when there are no panes; an index out of range gives an empty
// title.
std::string PreferencesTabViewController::windowTitle(int tab) {
  if (preferencePanes_.empty()) return applicationName() + " Settings";
  if (tab < 0 || static_cast<size_t>(tab) >= preferencePanes_.size()) return {};
  return preferencePanes_[static_cast<size_t>(tab)]->preferencePaneTitle();
}

void PreferencesTabViewController::activateTab(const std::string& identifier, bool animated) {
  // An identifier that matches no pane falls back to the first one. With no panes at all, the
  // range check in the other overload rejects the 0.
  int index = 0;
  for (size_t i = 0; i < preferencePanes_.size(); ++i) {
    if (preferencePanes_[i]->preferencePaneIdentifier().rawValue == identifier) {
      index = static_cast<int>(i);
      break;
    }
  }
  activateTab(index, animated);
}

void PreferencesTabViewController::activateTab(int index, bool animated) {
  if (index < 0 || static_cast<size_t>(index) >= preferencePanes_.size()) return;
  // The first activation has no pane to leave, so it places the new one directly.
  if (!activeTabIndex_) {
    displayTab(index);
  } else if (*activeTabIndex_ != index) {
    transitionToTab(index, animated);
  }
  // Runs even when the tab is already active, so the toolbar is marked again after a click that
  // may have changed the button's own state. It comes after the transition, which still needs the
  // old index to find the leaving pane.
  setActiveTabIndex(index);
}

void PreferencesTabViewController::setActiveTabIndex(int index) {
  activeTabIndex_ = index;
  if (styleController_) styleController_->selectTab(index);
  // There is no window until the view has been placed in one; the title is then left for a later
  // activation.
  if (auto window = view()->window()) window->setTitle(windowTitle(index));
}

void PreferencesTabViewController::pin(const std::shared_ptr<appkit::View>& paneView) {
  paneView->setTranslatesAutoresizingMaskIntoConstraints(false);
  view()->addSubview(paneView);
  // Overwrites the stored constraints, so those of the previous pane must be deactivated before
  // this call. They are kept for the next transition to release.
  activeChildViewConstraints_ = {paneView->topAnchor().equalTo(view()->topAnchor()),
                                 paneView->leadingAnchor().equalTo(view()->leadingAnchor()),
                                 paneView->trailingAnchor().equalTo(view()->trailingAnchor()),
                                 paneView->bottomAnchor().equalTo(view()->bottomAnchor())};
  appkit::LayoutConstraint::activate(activeChildViewConstraints_);
}

void PreferencesTabViewController::displayTab(int index) {
  pin(preferencePanes_[static_cast<size_t>(index)]->view());
  fitWindow(index, false);
}

void PreferencesTabViewController::transitionToTab(int index, bool animated) {
  // Has to come before `pin`, which replaces this list; the old constraints would otherwise stay
  // active with nothing left here to release them.
  appkit::LayoutConstraint::deactivate(activeChildViewConstraints_);
  auto leaving = preferencePanes_[static_cast<size_t>(*activeTabIndex_)]->view();
  auto arriving = preferencePanes_[static_cast<size_t>(index)]->view();
  if (!(animated && isAnimated && modernSystem)) {
    leaving->removeFromSuperview();
    pin(arriving);
    return;
  }
  // Made transparent before it is added, so the arriving pane does not show at full strength ahead
  // of the fade.
  arriving->setAlphaValue(0);
  pin(arriving);
  // The completion runs later and should not keep the leaving view alive until then.
  std::weak_ptr<appkit::View> weakLeaving = leaving;
  appkit::AnimationContext::runAnimationGroup(
      [&](appkit::AnimationContext& context) {
        context.setDuration(transitionDuration);
        context.setTimingFunction(quartz::TimingFunction::easeInEaseOut());
        // Called within the group so that the window's new size belongs to the same transition as
        // the two fades.
        fitWindow(index, true);
        arriving->animator().setAlphaValue(1);
        leaving->animator().setAlphaValue(0);
      },
      [weakLeaving] {
        auto old = weakLeaving.lock();
        // A view whose alpha has been raised again, as when the user returns to its tab during the
        // fade, is left in place. A removed view gets its alpha back because the unanimated path
        // shows a pane without setting it.
        if (old && old->alphaValue() == 0) {
          old->removeFromSuperview();
          old->setAlphaValue(1);
        }
      });
}

void PreferencesTabViewController::fitWindow(int index, bool) {
  auto window = view()->window();
  // A tab view outside a window has nothing to resize.
  if (!window) return;
  const auto pane = preferencePanes_[static_cast<size_t>(index)]->view()->fittingSize();
  const auto old = window->frame();
  const auto content = window->contentRectForFrameRect(old);
  // Whatever part of the content the tab view does not fill counts as toolbar. With content 520
  // high and a tab view of 450 this is 70, so a pane 300 high needs content of 370.
  const double toolbar = content.size.height - view()->frame().size.height;
  const auto frame = window->frameRectForContentRect({content.origin, {pane.width, pane.height + toolbar}});
  const bool centred = styleController_ && styleController_->isKeepingWindowCentered();
  // Keeps the horizontal middle in place: a window at x 100 growing from 550 to 650 moves to 100 +
  // (550 - 650) / 2 = 50.
  const double x = centred ? old.origin.x + (old.size.width - frame.size.width) / 2 : old.origin.x;
  // The origin is at the bottom, so y moves to hold the top edge still: at y 200 and 500 high the
  // top is 700, and a new height of 350 gives y 350.
  window->setFrame({x, old.origin.y + old.size.height - frame.size.height, frame.size.width, frame.size.height});
}

// Window controller.

std::shared_ptr<PreferencesWindowController> PreferencesWindowController::make(std::vector<PreferencePanePtr> panes,
                                                                               Style style, bool animated) {
  auto window = appkit::make<ContainerWindow>(appkit::Rect{0, 0, 550, 450 + PreferencesToolbar::height},
                                              appkit::style::titled | appkit::style::closable);
  auto controller = appkit::make<PreferencesWindowController>(window);
  auto tabs = appkit::make<PreferencesTabViewController>();
  tabs->isAnimated = animated;
  tabs->setPreferencePanes(panes);
  for (const auto& pane : panes) tabs->addChild(pane);

  auto root = appkit::make<appkit::View>();
  auto toolbar = appkit::make<PreferencesToolbar>();
  toolbar->setTranslatesAutoresizingMaskIntoConstraints(false);
  // Hiding alone does not free the space, so the height constraint below is set to 0 for a hidden
  // toolbar.
  toolbar->setHidden(controller->hidesToolbarForSingleItem && panes.size() == 1);
  root->addSubview(toolbar);
  root->addSubview(tabs->view());
  appkit::LayoutConstraint::activate({
      toolbar->topAnchor().equalTo(root->topAnchor()),
      toolbar->leadingAnchor().equalTo(root->leadingAnchor()),
      toolbar->trailingAnchor().equalTo(root->trailingAnchor()),
      toolbar->heightAnchor().equalToConstant(toolbar->isHidden() ? 0 : PreferencesToolbar::height),
      tabs->view()->topAnchor().equalTo(toolbar->bottomAnchor()),
      tabs->view()->leadingAnchor().equalTo(root->leadingAnchor()),
      tabs->view()->trailingAnchor().equalTo(root->trailingAnchor()),
      tabs->view()->bottomAnchor().equalTo(root->bottomAnchor()),
  });
  window->setContentView(root);

  std::shared_ptr<PreferencesStyleControllerInput> styleController;
  // Only the button style needs the toolbar itself, to mark the selected button; the segmented
  // style marks its own control.
  if (style == Style::segmentedControl) {
    styleController = appkit::make<SegmentedControlStyleViewController>(panes, tabs);
  } else {
    styleController = appkit::make<ToolbarItemStyleViewController>(toolbar, panes, tabs, true);
  }
  std::vector<std::shared_ptr<appkit::View>> items;
  for (const auto& identifier : styleController->toolbarItemIdentifiers()) {
    // A null entry keeps its place in the list, so that identifiers and views stay in step for
    // `setItems`.
    items.push_back(identifier == flexibleSpaceItemIdentifier ? nullptr : styleController->toolbarItem(identifier));
  }
  toolbar->setItems(styleController->toolbarItemIdentifiers(), std::move(items));
  // Set before the first activation, which would otherwise leave no toolbar item marked.
  tabs->setStyleController(styleController);

  controller->tabViewController_ = tabs;
  controller->toolbar_ = toolbar;
  // Lays the window out first, because `fitWindow` works out the toolbar's height from the tab
  // view's actual frame.
  window->updateIfNeeded();
  if (!panes.empty()) tabs->activateTab(0, false);
  return controller;
}

// Only the Command bit is tested, so further modifiers do not prevent closing as long as the
// characters read "w". Returning true makes ContainerWindow stop there, and other keys go on to
// the window.
bool PreferencesWindowController::handleKey(const appkit::Event& event) {
  if ((event.modifierFlags & appkit::modifier::command) == 0 || event.charactersIgnoringModifiers != "w") return false;
  close();
  return true;
}

}  // namespace vessora
