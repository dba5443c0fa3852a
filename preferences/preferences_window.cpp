/*
 * Builds the preferences window and runs it while it is open. The builder makes the panes and
 * links interactor, presenter, view controller and window controller. A click on the close
 * control, or the loss of the customer, reaches the presenter, which counts the settings as an
 * event and asks its output to close the window. Tab clicks and `selectPane` share one switching
 * path that swaps pane views inside a single container and tracks the active index. The window
 * controller stores the frame on each move by the user and restores the position when the window
 * is placed.
 */
#include "preferences/preferences_window.h"

#include <cstdio>

#include "account/customer_module.h"
#include "account/session.h"
#include "foundation/logging/comet.h"
#include "foundation/store/settings.h"
#include "foundation/store/user_settings.h"
#include "foundation/support/constants.h"
#include "platform/appkit/animation_context.h"
#include "platform/appkit/screen.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/weak_action.h"
#include "platform/dispatch/notification_center.h"
#include "platform/quartz/font.h"
#include "platform/quartz/image.h"
#include "platform/quartz/timing_function.h"
#include "platform/system/user_defaults.h"
#include "preferences/account_preferences.h"
#include "preferences/interface_preferences.h"
#include "preferences/logs_preferences.h"
#include "preferences/options_preferences.h"
#include "preferences/preferences_style.h"
#include "preferences/protocol_preferences.h"
#include "ui/controls/views/bottom_view.h"
#include "ui/controls/views/image_view.h"
#include "ui/controls/buttons/label_segment.h"
#include "ui/controls/buttons/segmented_control.h"
#include "ui/controls/views/top_view.h"
#include "ui/controls/windows/user_interaction_pausable_window.h"

namespace vessora {
namespace {

// The named values 1 to 3 must stay in step with the range `settingsExtradata` tests for
// `autoconnect`; any other value gives an empty name.
std::string serverChoice(std::int16_t preferred) {
  switch (preferred) {
    case 1: return "best";
    case 2: return "last";
    case 3: return "random";
    default: return "";
  }
}

// Both an absent value and one that `vpnTypeFromRawValue` does not know end as an empty name, not
// as a default protocol.
std::string protocolName(std::optional<std::int16_t> raw) {
  const auto type = raw ? vpnTypeFromRawValue(*raw) : std::nullopt;
  if (!type) return "";
  switch (*type) {
    case VPNType::ikev2: return "IKEv2";
    case VPNType::openVPN: return "OpenVPN";
    case VPNType::wireGuard: return "WireGuard";
    case VPNType::automatic: return "Automatic";
  }
  return "";
}

}  // namespace

// Accepts null, for which the flags are false and the names empty, but `dock` is true. With a
// preferred server of 2 the result has `autoconnect` true and `autoconnectvalue` "last"; with 0 it
// has false and "".
LogParameters settingsExtradata(const Settings* settings) {
  if (!settings) {
    return {{"killswitch", false}, {"autostart", false},  {"autoconnect", false},
            {"autoconnectvalue", ""}, {"protocol", ""}, {"dock", true}};
  }
  const auto preferred = settings->preferredServer();
  return {{"killswitch", settings->killSwitchEnabled()},
          {"autostart", settings->autostartEnabled()},
          {"autoconnect", preferred >= 1 && preferred <= 3},
          {"autoconnectvalue", serverChoice(preferred)},
          {"protocol", protocolName(settings->vpnType())},
          {"dock", settings->isDocked()}};
}

// Interactor.

std::shared_ptr<PreferencesInteractor> PreferencesInteractor::make(const PreferencesServices& services) {
  // The subscriptions need a weak pointer to the finished object, which a constructor cannot give,
  // hence this factory.
  auto interactor = std::make_shared<PreferencesInteractor>(Private{});
  std::weak_ptr<PreferencesInteractor> weak = interactor;
  if (services.customers) {
    // The callback holds the interactor weakly, so a customer module that outlives the window does
    // not keep it alive. It answers false once the interactor is gone.
    services.customers->customerEmitter().subscribe([weak](const std::optional<Customer>& customer) {
      auto self = weak.lock();
      if (!self) return false;
      // Checked on each value because the presenter sets this callback only after `make` has
      // returned; a value that comes earlier is dropped.
      if (self->customerChanged) self->customerChanged(customer.has_value());
      return true;
    });
  }
  if (services.session) {
    services.session->sessionEmitter().subscribe([weak](const auto&) {
      auto self = weak.lock();
      if (!self) return false;
      if (self->sessionChanged) self->sessionChanged();
      return true;
    });
  }
  return interactor;
}

// Presenter.

PreferencesPresenter::PreferencesPresenter(Private, std::shared_ptr<PreferencesInteractor> interactor,
                                           std::shared_ptr<PreferenceOutputProtocol> windowOutput,
                                           UserSettings* settings, EventComet* events)
    : windowOutput_(std::move(windowOutput)),
      interactor_(std::move(interactor)),
      settings_(settings),
      events_(events) {}

std::shared_ptr<PreferencesPresenter> PreferencesPresenter::make(std::shared_ptr<PreferencesInteractor> interactor,
                                                                 std::shared_ptr<PreferenceOutputProtocol> windowOutput,
                                                                 UserSettings* settings, EventComet* events) {
  auto presenter = std::make_shared<PreferencesPresenter>(Private{}, std::move(interactor), std::move(windowOutput),
                                                          settings, events);
  // The presenter owns the interactor, so a strong pointer in the interactor's callback would form
  // a cycle and neither would be freed.
  std::weak_ptr<PreferencesPresenter> weak = presenter;
  presenter->interactor_->customerChanged = [weak](bool hasCustomer) {
    auto self = weak.lock();
    // Only a change to no customer closes the window, and only once the builder has handed over
    // the view, so nothing is closed while the module is still being put together.
    if (self && !hasCustomer && self->viewInput_.lock()) self->close();
  };
  return presenter;
}

void PreferencesPresenter::close() {
  // May stay null, without a settings object or without a record in it; the event is then filled
  // with the fallback values of `settingsExtradata`.
  const auto record = settings_ ? settings_->settings() : nullptr;
  // Counted before the close, since this presenter may not survive it.
  if (events_) {
    events_->event(std::string(statisticSettingsEventName),
                   {{"Value", "Success"}, {"extradata", settingsExtradata(record.get())}}, std::nullopt);
  }
  // The coordinator drops the window, and with it this presenter.
  if (auto output = windowOutput_) output->closeWindow();
}

// View controller.

PreferencesViewController::PreferencesViewController(std::shared_ptr<PreferencesViewOutput> output,
                                                     bool animatesSwitch)
    : output_(std::move(output)), animatesSwitch_(animatesSwitch) {}

// Tab i stands for pane i: the labels are made in the order of the panes, and `tabSelected` uses
// the tab's index as a position in `preferencePanes_`. The labels are the raw identifiers, not the
// localised titles.
void PreferencesViewController::setPreferencePanes(std::vector<PreferencePanePtr> panes) {
  preferencePanes_ = std::move(panes);
  std::vector<std::string> labels;
  for (const auto& pane : preferencePanes_) labels.push_back(pane->preferencePaneIdentifier().rawValue);
  LabelSegment::Style style;
  style.normalBackgroundColor = prefstyle::background;
  style.normalFont = quartz::Font::namedOrSystem("Spartan-Light", 14);
  style.normalTextColor = prefstyle::muted;
  style.selectedBackgroundColor = quartz::Color::clear();
  style.selectedFont = quartz::Font::namedOrSystem("Spartan-Light", 14);
  style.selectedTextColor = quartz::Color::white();
  // Loads the view if it is not there yet; `segmentedControl_` is made in `loadView` and would be
  // null on the next line.
  view();
  segmentedControl_->setSegments(LabelSegment::segments(labels, 1, style));
  segmentedControl_->reloadSegmentViews(false);
}

void PreferencesViewController::loadView() {
  auto root = appkit::make<appkit::View>(appkit::Rect{0, 0, 550, 520});
  // Comes before the first use of `layer()`, as a view has no layer of its own until it asks for
  // one.
  root->setWantsLayer(true);
  root->layer()->setCornerRadius(7);
  root->layer()->setBackgroundColor(prefstyle::background);
  // The window is clear: whatever a subview puts past the rounded corners
  // would show there as square specks.
  root->layer()->setMasksToBounds(true);
  setView(root);

  titleBarView_ = appkit::make<TopView>();
  titleBarView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  // No backing colour: the bar's own drawing rounds its upper corners, and
  // a colour behind it would show there.
  root->addSubview(titleBarView_);

  titleText_ = prefstyle::label(prefstyle::localized("preference.identifier.preferences"), "Spartan-Light", 13.5,
                                quartz::Color::white());
  titleBarView_->addSubview(titleText_);

  closeButton_ = appkit::make<ImageView>();
  closeButton_->setTranslatesAutoresizingMaskIntoConstraints(false);
  // Without its picture the close control stays in place, only blank.
  if (auto picture = quartz::Image::named("closeMenu")) closeButton_->setImage(std::move(picture));
  closeButton_->setImageScaling(appkit::ImageScaling::proportionallyUpOrDown);
  closeButton_->setUseHandCursor(true);
  closeButton_->increaseHitArea = true;
  closeButton_->setOnAction(
      appkit::weakAction(sharedAs<PreferencesViewController>(), [](PreferencesViewController& self) {
        if (self.output_) self.output_->close();
      }));
  titleBarView_->addSubview(closeButton_);

  // Starts with no segments and an index of -1, as the panes arrive only with
  // `setPreferencePanes`.
  segmentedControl_ = appkit::make<SegmentedControl>(appkit::Rect{}, SegmentedControl::Segments{}, -1);
  segmentedControl_->setTranslatesAutoresizingMaskIntoConstraints(false);
  segmentedControl_->setOnAction(
      appkit::weakAction(sharedAs<PreferencesViewController>(), &PreferencesViewController::tabSelected));
  root->addSubview(segmentedControl_);

  controllerView_ = appkit::make<BottomView>();
  controllerView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  controllerView_->backgroundColor = prefstyle::background;
  root->addSubview(controllerView_);

  // Stacks title bar, tab bar and pane container from top to bottom. The bars take 40 each, so the
  // container gets what is left: 530 - 40 - 40 = 450 at the builder's window size, which is
  // `paneHeight`. The views are already under `root` here, as constraints between views need a
  // common ancestor.
  appkit::LayoutConstraint::activate({
      titleBarView_->topAnchor().equalTo(root->topAnchor()),
      titleBarView_->leadingAnchor().equalTo(root->leadingAnchor()),
      titleBarView_->trailingAnchor().equalTo(root->trailingAnchor()),
      titleBarView_->heightAnchor().equalToConstant(40),
      titleText_->centerXAnchor().equalTo(titleBarView_->centerXAnchor()),
      titleText_->centerYAnchor().equalTo(titleBarView_->centerYAnchor()),
      closeButton_->centerYAnchor().equalTo(titleBarView_->centerYAnchor()),
      closeButton_->trailingAnchor().equalTo(titleBarView_->trailingAnchor(), -11),
      closeButton_->widthAnchor().equalToConstant(12),
      closeButton_->heightAnchor().equalToConstant(12),
      segmentedControl_->topAnchor().equalTo(titleBarView_->bottomAnchor()),
      segmentedControl_->leadingAnchor().equalTo(root->leadingAnchor(), 25),
      segmentedControl_->trailingAnchor().equalTo(root->trailingAnchor(), -25),
      segmentedControl_->heightAnchor().equalToConstant(40),
      controllerView_->topAnchor().equalTo(segmentedControl_->bottomAnchor()),
      controllerView_->leadingAnchor().equalTo(root->leadingAnchor()),
      controllerView_->trailingAnchor().equalTo(root->trailingAnchor()),
      controllerView_->bottomAnchor().equalTo(root->bottomAnchor()),
  });
}

// Makes a pane's view fill the container. It does not remove a view already there: the new one
// goes on top, which the cross-fade in `switchPane` relies on.
void PreferencesViewController::pin(const std::shared_ptr<appkit::View>& paneView) {
  paneView->setTranslatesAutoresizingMaskIntoConstraints(false);
  controllerView_->addSubview(paneView);
  appkit::LayoutConstraint::activate({paneView->topAnchor().equalTo(controllerView_->topAnchor()),
                                      paneView->leadingAnchor().equalTo(controllerView_->leadingAnchor()),
                                      paneView->trailingAnchor().equalTo(controllerView_->trailingAnchor()),
                                      paneView->bottomAnchor().equalTo(controllerView_->bottomAnchor())});
}

// For the first pane shown, when there is no old one to remove. An index such as -1 or the number
// of panes is ignored. `activeTabIndex_` is left to the callers.
void PreferencesViewController::selectTab(int index) {
  if (index < 0 || static_cast<size_t>(index) >= preferencePanes_.size()) return;
  view();
  pin(preferencePanes_[static_cast<size_t>(index)]->view());
}

// An identifier that no pane carries leaves `target` at 0 and so selects the first pane; the
// coordinator's empty string ends there too. With the builder's panes, "Protocol" gives 1.
void PreferencesViewController::selectPane(const std::string& identifier) {
  int target = 0;
  for (size_t i = 0; i < preferencePanes_.size(); ++i) {
    if (preferencePanes_[i]->preferencePaneIdentifier().rawValue == identifier) {
      target = static_cast<int>(i);
      break;
    }
  }
  // The first selection is pinned without a fade, a different one goes through `switchPane`, and
  // the active one again leaves the pane views as they are.
  if (!activeTabIndex_) {
    selectTab(target);
  } else if (*activeTabIndex_ != target) {
    switchPane(*activeTabIndex_, target);
  }
  activeTabIndex_ = target;
  // Brings the tab bar in line, since the selection came from code and not from a click on a tab.
  segmentedControl_->setIndex(target, false);
}

// The counterpart of `selectPane` for clicks: the tab bar already holds the new index, so only the
// pane has to follow.
void PreferencesViewController::tabSelected() {
  const int target = segmentedControl_->index();
  if (!activeTabIndex_) {
    selectTab(target);
  } else if (*activeTabIndex_ != target) {
    switchPane(*activeTabIndex_, target);
  }
  // Set last, because `switchPane` needs the previous index to know which view leaves.
  activeTabIndex_ = target;
}

void PreferencesViewController::switchPane(int from, int to) {
  if (from < 0 || to < 0 || static_cast<size_t>(from) >= preferencePanes_.size() ||
      static_cast<size_t>(to) >= preferencePanes_.size()) {
    return;
  }
  auto oldView = preferencePanes_[static_cast<size_t>(from)]->view();
  auto newView = preferencePanes_[static_cast<size_t>(to)]->view();
  // The builder passes `modernSystem` here, so on older systems the panes are swapped at once.
  if (!animatesSwitch_) {
    oldView->removeFromSuperview();
    pin(newView);
    return;
  }
  // A cross-fade: the new pane fades in over the old, which leaves at the end.
  newView->setAlphaValue(0);
  // Added only after its alpha is 0, so the new pane cannot flash at full strength before the fade
  // begins.
  pin(newView);
  // The completion runs after this method has returned; weak pointers keep it from holding the
  // views of a window that has closed meanwhile.
  std::weak_ptr<appkit::View> leaving = oldView;
  std::weak_ptr<appkit::View> arriving = newView;
  appkit::AnimationContext::runAnimationGroup(
      [&](appkit::AnimationContext& context) {
        context.setDuration(crossFadeDuration);
        context.setTimingFunction(quartz::TimingFunction::easeInEaseOut());
        newView->animator().setAlphaValue(1);
        oldView->animator().setAlphaValue(0);
      },
      [leaving, arriving] {
        auto old = leaving.lock();
        auto current = arriving.lock();
        // A later switch may have brought the old pane back meanwhile.
        if (old && old != current && old->alphaValue() == 0) {
          old->removeFromSuperview();
          // Restored once the view is out of the window, so that nothing shows, and so that the
          // pane is visible when it is next pinned without a fade.
          old->setAlphaValue(1);
        }
      });
}

// During a cross-fade two pane views can sit in the container, so being a subview is not enough:
// the alpha must be above 0 as well. If both pass, the earlier pane in tab order is returned.
PreferencePanePtr PreferencesViewController::shownPane() const {
  if (!controllerView_) return nullptr;
  for (const auto& pane : preferencePanes_) {
    // Asking an unloaded pane for its view would load it just to find that it is not shown.
    if (!pane->isViewLoaded()) continue;
    // `view()` is not const because it may load; past the check above there is nothing left to
    // load.
    auto paneView = const_cast<PreferencePane&>(*pane).view();
    if (paneView->superview() == controllerView_ && paneView->alphaValue() > 0) return pane;
  }
  return nullptr;
}

// Window controller.

WindowController::WindowController(std::shared_ptr<appkit::Window> window,
                                   std::shared_ptr<PreferencesViewController> controller,
                                   std::shared_ptr<system::UserDefaults> defaults)
    : appkit::WindowController(std::move(window)), viewController_(std::move(controller)), defaults_(std::move(defaults)) {}

WindowController::~WindowController() {
  if (moveObserver_) {
    // The cast must name the very type that `centerAndRestoreFrame` stores, as a static cast
    // checks nothing.
    auto token = std::static_pointer_cast<dispatch::NotificationCenter::Token>(moveObserver_);
    dispatch::NotificationCenter::defaultCenter().removeObserver(*token);
  }
}

void WindowController::setUp() {
  appkit::WindowController::setUp();
  // Done here and not in the constructor, because `sharedAs` needs an object that a shared pointer
  // already owns.
  window()->setDelegate(std::weak_ptr<appkit::WindowDelegate>(sharedAs<WindowController>()));
}

void WindowController::centerAndRestoreFrame() {
  auto w = window();
  // Without a screen there is nothing to centre on, and the move observer is not added either. The
  // coordinator therefore shows the window before it calls this.
  if (!w->screen()) return;
  // Centring on the way to the saved place is no move of the user's.
  restoring_ = true;
  const auto visible = w->screen()->visibleFrame();
  const auto size = w->frame().size;
  // The fallback when no place was saved. On a visible frame of 1440 x 900 at the origin, a 550 x
  // 530 window goes to 720 - 275 = 445 and 450 - 265 = 185.
  w->setFrameOrigin({visible.midX() - size.width / 2, visible.midY() - size.height / 2});
  if (defaults_) {
    if (auto saved = defaults_->string(frameAutosaveName)) {
      double x = 0, y = 0;
      // Of a saved "445 185 550 530" only the first two numbers are used, so the size stays the
      // builder's. Text that does not begin with two numbers leaves the window centred.
      if (std::sscanf(saved->c_str(), "%lf %lf", &x, &y) == 2) w->setFrameOrigin({x, y});
    }
  }
  restoring_ = false;
  // The coordinator calls this on every navigation, so the check keeps a second observer from
  // being added. On the first call the observer comes after the restoring; on later ones
  // `restoring_` keeps these moves from being saved.
  if (!moveObserver_) {
    // Weak, so that the registration does not keep the controller alive; its destructor is what
    // removes the observer.
    std::weak_ptr<WindowController> weak = sharedAs<WindowController>();
    auto token = std::make_shared<dispatch::NotificationCenter::Token>(
        dispatch::NotificationCenter::defaultCenter().addObserver(
            appkit::Window::didMoveNotification, w.get(), nullptr, [weak](const dispatch::Notification&) {
              if (auto self = weak.lock()) self->saveFrame();
            }));
    moveObserver_ = token;
  }
}

void WindowController::saveFrame() {
  // While restoring, the centred position would otherwise overwrite the saved one before it has
  // been read.
  if (!defaults_ || restoring_) return;
  const auto frame = window()->frame();
  char text[128];
  // Writes x, y, width and height in the order `centerAndRestoreFrame` reads them. `%g` keeps six
  // significant digits, so 1234.567 is stored as 1234.57, and four such numbers fit well within
  // the buffer.
  std::snprintf(text, sizeof text, "%g %g %g %g", frame.origin.x, frame.origin.y, frame.size.width,
                frame.size.height);
  defaults_->setString(frameAutosaveName, text);
}

// Builder.

std::shared_ptr<WindowController> PreferenceWindowModuleBuilder::build(
    std::shared_ptr<PreferenceOutputProtocol> coordinator, const PreferencesServices& services,
    const std::string& launch) {
  // This order is the order of the tabs, and its first pane opens when a route names none.
  std::vector<PreferencePanePtr> panes = {
      OptionsPreferencesModuleBuilder::build(services), ProtocolPreferencesModuleBuilder::build(services),
      InterfaceApplicationSettingsBuilder::build(services), AccountPreferencesModuleBuilder::build(services),
      LogsPreferencesModuleBuilder::build(services, launch)};

  auto interactor = PreferencesInteractor::make(services);
  auto presenter = PreferencesPresenter::make(interactor, std::move(coordinator), services.settings, services.events);
  auto controller = appkit::make<PreferencesViewController>(presenter, services.modernSystem);
  // The controller needs the presenter when it is made, so the presenter gets its view afterwards.
  // Until then a lost customer does not close anything.
  presenter->setViewInput(controller);

  // The 500 x 500 here is provisional; `setContentSize` below makes the content 550 x 530.
  auto window = appkit::make<UserInteractionPausableWindow>(appkit::Rect{0, 0, 500, 500}, appkit::style::borderless);
  auto windowController = appkit::make<WindowController>(window, controller, services.defaults);
  window->setTitleHidden(true);
  window->setOpaque(true);
  window->setBackgroundColor(quartz::Color::clear());
  window->setContentViewController(controller);
  // The title bar, the tab bar and a pane.
  window->setContentSize({prefstyle::paneWidth, 40 + 40 + prefstyle::paneHeight});
  // Has to run before the next line, which moves the list away and would leave nothing to add.
  for (const auto& pane : panes) controller->addChild(pane);
  controller->setPreferencePanes(std::move(panes));
  return windowController;
}

}  // namespace vessora
