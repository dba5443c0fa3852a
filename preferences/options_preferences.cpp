/*
 * Runs the pane of general options: kill switch, autostart and auto connect with its radio choice.
 * The presenter turns stored settings into row records, and the view builds a switch per record
 * and reports clicks back, which the presenter stores. Changes to the session, the stored kill
 * switch or its filter reach the presenter through subscriptions and are pushed to the view. The
 * controller owns the presenter, which holds the view weakly, so each push first checks that the
 * view is still there. Rows are found by record type, their switches by tag.
 */
#include "preferences/options_preferences.h"

#include "account/session.h"
#include "foundation/logging/comet.h"
#include "foundation/store/settings.h"
#include "foundation/store/user_settings.h"
#include "foundation/support/constants.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/weak_action.h"
#include "platform/dispatch/queue.h"
#include "preferences/preferences_style.h"
#include "ui/controls/buttons/switch.h"
#include "vpn/screens/kill_switch_mark.h"

namespace vessora {
namespace {

using Type = OptionsPreferenceRecordType;
using prefstyle::localized;

// Border, on tint and off text share this colour, while the off tint and on text take the pane's
// background, so the two states are inversions of each other.
constexpr auto switchColor = quartz::Color::rgb255(122, 134, 190);

}  // namespace

// Presenter.

OptionsPreferencesPresenter::OptionsPreferencesPresenter(Private, PreferencesServices services)
    : services_(std::move(services)),
      enableKillSwitch_(services_.modernSystem),
      autoConnectOptionsArray_{
          {localized("preference.options.autoConnect.best"), PreferredServerType::best},
          {localized("preference.options.autoConnect.previous"), PreferredServerType::last},
          {localized("preference.options.autoConnect.random"), PreferredServerType::random},
      } {}

// Subscribing is a separate step because shared_from_this works only once a shared_ptr owns the
// object, which is not yet so in the constructor.
std::shared_ptr<OptionsPreferencesPresenter> OptionsPreferencesPresenter::make(PreferencesServices services) {
  auto presenter = std::make_shared<OptionsPreferencesPresenter>(Private{}, std::move(services));
  presenter->subscribe();
  return presenter;
}

// The callbacks capture only a weak pointer, so a subscription never keeps the presenter alive.
// Each returns false once the presenter is gone. A service that is absent is skipped, and the pane
// then gets no updates from it.
void OptionsPreferencesPresenter::subscribe() {
  std::weak_ptr<OptionsPreferencesPresenter> weak = shared_from_this();
  if (services_.session) {
    services_.session->sessionEmitter().subscribe([weak](const std::optional<SessionRecord>& record) {
      auto self = weak.lock();
      if (!self) return false;
      self->sessionChanged(record);
      return true;
    });
  }
  if (services_.settings) {
    // Settings may be stored on any thread; the pane is the main queue's.
    services_.settings->killSwitchEmitter.subscribe([weak](bool on) {
      // Only tests for expiry here. Locking on this thread could make the callback the last owner
      // and run the presenter's destructor off the main queue.
      if (weak.expired()) return false;
      // The presenter may go away between the emit and this block, so it is locked again here.
      dispatch::onMainQueue([weak, on] {
        if (auto self = weak.lock()) self->showKillSwitch(on);
      });
      return true;
    });
  }
  if (services_.killSwitchFilter) {
    // The kill switch tells on the main queue.
    services_.killSwitchFilter->subscribe([weak](KillSwitchFilter) {
      auto self = weak.lock();
      if (!self) return false;
      // The filter's news says nothing about the switch, so the stored value is read again and
      // switch and line are redrawn together.
      self->showKillSwitch(self->killSwitchStored());
      return true;
    });
  }
}

// Without settings, or without a record in them, the kill switch counts as off.
bool OptionsPreferencesPresenter::killSwitchStored() const {
  const auto record = services_.settings ? services_.settings->settings() : nullptr;
  return record && record->killSwitchEnabled();
}

// Switch and filter line are set from the same value, so they can't disagree. The filter pointer
// is null when the service is absent.
void OptionsPreferencesPresenter::showKillSwitch(bool on) {
  auto view = viewInput_.lock();
  if (!view) return;
  view->setSwitch(Type::killSwitch, on);
  view->setKillSwitchFilterLine(kill_switch_mark::line(on, services_.killSwitchFilter.get()));
}

// Builds the rows from what is stored now. The radio index is the stored raw value less one, so 2
// selects index 1, the "previous" choice; with nothing stored it is index 0.
std::vector<OptionsPreferenceRecord> OptionsPreferencesPresenter::makeRecords() const {
  const auto record = services_.settings ? services_.settings->settings() : nullptr;
  const auto preferred = record ? preferredServerTypeFromRawValue(record->preferredServer()) : std::nullopt;
  std::vector<RadioButtonOption> choices(autoConnectOptionsArray_.begin(), autoConnectOptionsArray_.end());
  PreferenceOptions radio = PreferenceOptions::Radio{
      std::move(choices), "Preferred Server", preferred ? static_cast<int>(*preferred) - 1 : 0};
  // Auto connect has no flag of its own: it is on exactly when a preferred server is stored and
  // recognised. The position in this list becomes the row's index, and so part of its switch's
  // tag.
  return {
      {localized("preference.options.killSwitch.title"), localized("preference.options.killSwitch.description"),
       enableKillSwitch_, record && record->killSwitchEnabled(), Type::killSwitch, std::nullopt},
      {localized("preference.options.autoStart.title"), localized("preference.options.autoStart.description"), true,
       record && record->autostartEnabled(), Type::autoStart, std::nullopt},
      {localized("preference.options.autoConnect.title"), localized("preference.options.autoConnect.description"),
       true, preferred.has_value(), Type::autoConnect, std::vector<PreferenceOptions>{radio}},
  };
}

// The rows must be set first, because the two calls after it look up switches by row and do
// nothing where they find none.
void OptionsPreferencesPresenter::viewLoaded() {
  auto view = viewInput_.lock();
  if (!view) return;
  view->setOptions(makeRecords());
  showKillSwitch(killSwitchStored());
  refreshEnabledState();
}

bool OptionsPreferencesPresenter::signedIn() const {
  return services_.session && services_.session->currentRecord().has_value();
}

// Changes are dropped while signed out, the state in which refreshEnabledState disables all three
// rows.
void OptionsPreferencesPresenter::optionChanged(const OptionsPreferenceRecord& record, bool isOn) {
  if (!signedIn()) return;
  switch (record.type) {
    case Type::killSwitch: setKillSwitch(isOn); break;
    case Type::autoStart: setAutostart(isOn); break;
    case Type::autoConnect:
      if (services_.settings) {
        // Clearing the stored server is how off is saved; makeRecords reads the missing value as
        // off.
        services_.settings->setPreferredServer(isOn ? std::optional(PreferredServerType::last) : std::nullopt);
      }
      // Besides moving the switch, this enables or disables the radio choice beneath it.
      if (auto view = viewInput_.lock()) view->setSwitch(Type::autoConnect, isOn);
      break;
    // No row carries this type; the choice of server comes in through selectAutoConnectOption.
    case Type::preferredServer: break;
  }
}

// Reports and stores the value but leaves the view alone; showKillSwitch is run by the
// subscriptions and by viewLoaded.
void OptionsPreferencesPresenter::setKillSwitch(bool on) {
  if (services_.events) {
    services_.events->event(std::string(statisticKillSwitchEventName), {{"Value", on}}, std::nullopt);
  }
  if (services_.settings) services_.settings->setKillSwitch(on);
}

// Registers the login item before storing anything, so a failed registration leaves the stored
// setting as it was. Where no setLoginItem is provided, registration counts as successful.
void OptionsPreferencesPresenter::setAutostart(bool on) {
  const auto registered = services_.setLoginItem ? services_.setLoginItem(on) : Result<Void>(Void{});
  if (!registered) {
    if (services_.events) services_.events->event("LoginItem", {{"Enabled", on}, {"Success", false}}, std::nullopt);
    // Puts the switch back: a failed attempt to turn on shows off again.
    if (auto view = viewInput_.lock()) view->setSwitch(Type::autoStart, !on);
    return;
  }
  if (services_.settings) services_.settings->setAutostart(on);
  if (services_.events) {
    services_.events->event(std::string(statisticSettingsEventName), {{"Autostart", on}}, std::nullopt);
  }
  if (auto view = viewInput_.lock()) view->setSwitch(Type::autoStart, on);
}

// Only the position comes across from the radio, so allPreferredServerTypes must keep the order of
// autoConnectOptionsArray_. Positions outside 0 to 2 are ignored.
void OptionsPreferencesPresenter::selectAutoConnectOption(int position) {
  if (position < 0 || position > 2 || !services_.settings) return;
  services_.settings->setPreferredServer(allPreferredServerTypes[static_cast<size_t>(position)]);
}

// A real sign-out resets the options: kill switch off, no preferred server, autostart on. Other
// changes only refresh which rows are enabled.
void OptionsPreferencesPresenter::sessionChanged(const std::optional<SessionRecord>& record) {
  // An expired sign-in is no sign-out: what the person chose stays for
  // when they sign in again.
  if (!record && !(services_.session && services_.session->lapsed())) {
    // Calls the setters directly, since optionChanged ignores changes once nobody is signed in.
    setKillSwitch(false);
    if (services_.settings) services_.settings->setPreferredServer(std::nullopt);
    if (auto view = viewInput_.lock()) view->setSwitch(Type::autoConnect, false);
    setAutostart(true);
  }
  refreshEnabledState();
}

void OptionsPreferencesPresenter::refreshEnabledState() {
  auto view = viewInput_.lock();
  if (!view) return;
  const bool in = signedIn();
  view->setRowEnabled(in, Type::autoStart);
  view->setRowEnabled(in, Type::autoConnect);
  // The kill switch needs a modern system as well as a sign-in, so signing in alone doesn't enable
  // its row.
  view->setRowEnabled(in && enableKillSwitch_, Type::killSwitch);
}

// View.

OptionsPreferencesViewController::OptionsPreferencesViewController(std::shared_ptr<OptionsPreferencesViewOutput> output)
    : RowsPreferencePane(pane::general, "NSPreferencesGeneral"), output_(std::move(output)) {}

// The base class goes first because viewLoaded calls straight back into setOptions.
void OptionsPreferencesViewController::viewDidLoad() {
  RowsPreferencePane::viewDidLoad();
  output_->viewLoaded();
}

void OptionsPreferencesViewController::setOptions(std::vector<OptionsPreferenceRecord> options) {
  setRows(std::move(options));
}

std::shared_ptr<Switch> OptionsPreferencesViewController::makeSwitch() {
  auto control = appkit::make<Switch>();
  control->setTranslatesAutoresizingMaskIntoConstraints(false);
  control->setBorderColor(switchColor);
  control->setOnTintColor(switchColor);
  control->setOffTintColor(prefstyle::background);
  control->setOnTextColor(prefstyle::background);
  control->setOffTextColor(switchColor);
  control->setOnText(localized("preference.logging.switchOn"));
  control->setOffText(localized("preference.logging.switchOff"));
  control->setBorderWidth(3.0);
  // The action refers to the controller weakly: the controller owns the view that holds the
  // switch, and a strong reference would close a cycle.
  control->setOnAction(appkit::weakAction(sharedAs<OptionsPreferencesViewController>(),
                                          &OptionsPreferencesViewController::checkButtonAction));
  return control;
}

// Adds one row's views and collects its constraints for the caller to use. The description is
// returned, not the option views that reach below it, so the row with options has to stay last, as
// makeRecords places it, or the next would overlap them.
std::shared_ptr<appkit::View> OptionsPreferencesViewController::makeRow(
    int index, const OptionsPreferenceRecord& record, const std::shared_ptr<appkit::View>& below,
    std::vector<appkit::ConstraintPtr>& constraints) {
  auto root = view();
  // The first row gets the root itself as `below`, so it is measured from the root's top edge
  // instead of a previous row's bottom.
  const bool first = below == root;

  auto control = makeSwitch();
  // The tag ties switch and row together: rowSwitch finds the control by it, and checkButtonAction
  // gets the record back from it.
  control->setTag(switchTagBase + index);
  control->setEnabled(record.enabled);
  control->setIsOn(record.selected);
  // Replaces the 3.0 set in makeSwitch.
  control->setBorderWidth(2.0);
  control->setThumbRadiusPadding(1.5);
  root->addSubview(control);

  auto title = prefstyle::label(record.title, "Spartan-Regular", 16, quartz::Color::white());
  title->setEnabled(record.enabled);
  title->setUsesSingleLineMode(true);
  root->addSubview(title);

  auto description = prefstyle::label(record.description, "Spartan-Regular", 11.5, prefstyle::description);
  description->setEnabled(record.enabled);
  description->setLineBreakMode(appkit::LineBreakMode::wordWrapping);
  // Zero means no limit on the number of lines.
  description->setMaximumNumberOfLines(0);
  // Wraps within the room left of the switch, so rows below move down.
  description->setPreferredMaxLayoutWidth(prefstyle::paneWidth - 45 - 45 - 50 - 20);
  root->addSubview(description);

  if (record.type == OptionsPreferenceRecordType::killSwitch) {
    killSwitchFilterLine_ = kill_switch_mark::makeLabel();
    root->addSubview(killSwitchFilterLine_);
    // The line sits beside the title and may grow only to 20 points short of the switch.
    constraints.insert(constraints.end(),
                       {killSwitchFilterLine_->leadingAnchor().equalTo(title->trailingAnchor(), 10),
                        killSwitchFilterLine_->centerYAnchor().equalTo(title->centerYAnchor()),
                        killSwitchFilterLine_->trailingAnchor().lessThanOrEqualTo(control->leadingAnchor(), -20)});
  }

  auto separator = appkit::make<appkit::View>();
  separator->setTranslatesAutoresizingMaskIntoConstraints(false);
  separator->setWantsLayer(true);
  separator->layer()->setBackgroundColor(quartz::Color::white());
  root->addSubview(separator);

  // Later rows start their title 25 points under the previous description: 12 to the separator, 1
  // for it and 12 more. The first row's separator has no height. The 45 margins, the 50 wide
  // switch and the 20 gap are also subtracted in the description's wrap width above, so change
  // them together.
  constraints.insert(
      constraints.end(),
      {separator->topAnchor().equalTo(below->bottomAnchor(), 12),
       separator->leadingAnchor().equalTo(root->leadingAnchor(), 45),
       separator->trailingAnchor().equalTo(root->trailingAnchor(), -45),
       separator->heightAnchor().equalToConstant(first ? 0 : 1),
       first ? title->topAnchor().equalTo(below->topAnchor(), 20)
             : title->topAnchor().equalTo(separator->bottomAnchor(), 12),
       title->leadingAnchor().equalTo(root->leadingAnchor(), 45),
       description->topAnchor().equalTo(title->bottomAnchor(), 5),
       description->leadingAnchor().equalTo(root->leadingAnchor(), 45),
       description->trailingAnchor().equalTo(control->leadingAnchor(), -20),
       first ? control->topAnchor().equalTo(below->topAnchor(), 20)
             : control->topAnchor().equalTo(separator->bottomAnchor(), 20),
       control->trailingAnchor().equalTo(root->trailingAnchor(), -45), control->widthAnchor().equalToConstant(50),
       control->heightAnchor().equalToConstant(25)});

  auto views = makeOptionViews(index, record);
  for (size_t i = 0; i < views.size(); ++i) {
    root->addSubview(views[i]);
    // Only the first option view is given a place and size; auto connect, the one row with
    // options, has a single radio group.
    if (i == 0) {
      constraints.insert(constraints.end(), {views[i]->leadingAnchor().equalTo(root->leadingAnchor(), 60),
                                             views[i]->topAnchor().equalTo(description->bottomAnchor(), 10),
                                             views[i]->heightAnchor().equalToConstant(150),
                                             views[i]->widthAnchor().equalToConstant(250)});
    }
  }
  // Kept under the row's index, which is how setOptionViewsEnabled finds them later.
  keepOptionViews(index, std::move(views));
  return description;
}

// Checks that the view is loaded first, since asking for view() would otherwise load it. The cast
// is there because view() isn't const.
std::shared_ptr<Switch> OptionsPreferencesViewController::rowSwitch(int row) const {
  if (!isViewLoaded()) return nullptr;
  for (const auto& subview : const_cast<OptionsPreferencesViewController*>(this)->view()->subviews()) {
    auto control = std::dynamic_pointer_cast<Switch>(subview);
    if (control && control->tag() == switchTagBase + row) return control;
  }
  return nullptr;
}

// Empty until the rows are set. With the order from makeRecords, autoConnect gives 2.
std::optional<int> OptionsPreferencesViewController::rowOf(OptionsPreferenceRecordType type) const {
  for (size_t i = 0; i < rows().size(); ++i) {
    if (rows()[i].type == type) return static_cast<int>(i);
  }
  return std::nullopt;
}

// Does nothing when the row or its switch doesn't exist yet, so the presenter may call it at any
// time. Views under the row follow the switch.
void OptionsPreferencesViewController::setSwitch(OptionsPreferenceRecordType type, bool isOn) {
  const auto row = rowOf(type);
  if (!row) return;
  auto control = rowSwitch(*row);
  if (!control) return;
  control->setIsOn(isOn);
  control->setNeedsDisplay(true);
  setOptionViewsEnabled(*row, isOn);
}

void OptionsPreferencesViewController::setRowEnabled(bool enabled, OptionsPreferenceRecordType type) {
  const auto row = rowOf(type);
  if (!row) return;
  auto control = rowSwitch(*row);
  if (!control) return;
  control->setEnabled(enabled);
  if (rows()[static_cast<size_t>(*row)].options) setOptionViewsEnabled(*row, control->isOn());
}

void OptionsPreferencesViewController::setKillSwitchFilterLine(const std::optional<std::string>& line) {
  // The label exists only once the kill switch row has been built.
  if (killSwitchFilterLine_) kill_switch_mark::show(*killSwitchFilterLine_, line);
}

// Rows without options have no entry and are left alone. Setting isEnabled only changes a field,
// so updateEnabledState has to follow it.
void OptionsPreferencesViewController::setOptionViewsEnabled(int row, bool enabled) {
  auto found = optionsViews().find(row);
  if (found == optionsViews().end()) return;
  for (const auto& optionView : found->second) {
    optionView->isEnabled = enabled;
    optionView->updateEnabledState();
  }
}

// Passes on the switch's state after the click together with the record its tag leads to; a tag
// that matches no row is ignored.
void OptionsPreferencesViewController::checkButtonAction(appkit::Control& sender) {
  auto* control = dynamic_cast<Switch*>(&sender);
  if (!control) return;
  if (const auto* record = rowTagged(control->tag(), switchTagBase)) output_->optionChanged(*record, control->isOn());
}

// The row isn't looked at, because only auto connect has options. Calls without a selected index
// are ignored.
void OptionsPreferencesViewController::optionDidChange(int, const PreferenceOptions&, std::optional<bool>,
                                                       std::optional<int> selectedIndex) {
  if (selectedIndex) output_->selectAutoConnectOption(*selectedIndex);
}

std::shared_ptr<OptionsPreferencesViewController> OptionsPreferencesModuleBuilder::build(
    const PreferencesServices& services) {
  auto presenter = OptionsPreferencesPresenter::make(services);
  auto controller = appkit::make<OptionsPreferencesViewController>(presenter);
  // Must happen before the view loads, or viewLoaded would find no view and leave the pane without
  // rows.
  presenter->setViewInput(controller);
  return controller;
}

}  // namespace vessora
