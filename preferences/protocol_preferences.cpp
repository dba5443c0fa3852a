/*
 * Offers the VPN protocols as radio rows, with transport and port menus for OpenVPN, and stores
 * what the customer picks. The presenter turns the settings into row records for the view. Clicks
 * and menu changes come back to it and, given a sign-in, are written to the settings and logged.
 * The view owns the presenter, which holds the view weakly; connection and session events reach
 * the presenter and switch the rows on or off. The two must be linked before the view loads,
 * because loading fills the rows.
 */
#include "preferences/protocol_preferences.h"

#include "account/session.h"
#include "foundation/logging/comet.h"
#include "foundation/store/settings.h"
#include "foundation/store/user_settings.h"
#include "foundation/support/constants.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/weak_action.h"
#include "platform/quartz/font.h"
#include "preferences/preferences_style.h"
#include "ui/controls/buttons/radio_button.h"
#include "ui/controls/buttons/radio_button_container.h"
#include "vpn/engine/vpn_assistant.h"
#include "vpn/engine/vpn_type_description.h"

namespace vessora {
namespace {

using prefstyle::localized;

void logSettings(EventComet* events, LogParameters parameters) {
  if (events) events->event(std::string(statisticSettingsEventName), parameters, std::nullopt);
}

}  // namespace

// A menu reports a position in this list, and optionChanged() turns it back into a value through
// makeOption(). The first entry is also what the menu shows when the stored transport matches
// none.
const std::vector<PreferenceOptionsValue>& transportValues() {
  static const std::vector<PreferenceOptionsValue> values = {{"UDP", std::string("UDP")},
                                                             {"TCP", std::string("TCP")}};
  return values;
}

// Held as int for the menus but narrowed to 16 signed bits when stored, so a port added here must
// not exceed 32767.
const std::vector<PreferenceOptionsValue>& portValues() {
  static const std::vector<PreferenceOptionsValue> values = {
      {"1194", 1194}, {"443", 443}, {"8080", 8080}, {"8443", 8443}};
  return values;
}

// Presenter.

std::shared_ptr<ProtocolPreferencesPresenter> ProtocolPreferencesPresenter::make(PreferencesServices services) {
  auto presenter = std::make_shared<ProtocolPreferencesPresenter>(Private{}, std::move(services));
  // Kept out of the constructor because shared_from_this() works only once a shared_ptr owns the
  // presenter.
  presenter->subscribe();
  return presenter;
}

void ProtocolPreferencesPresenter::subscribe() {
  // Without a session the connection state is not followed either; the builder leaves such a pane
  // disabled.
  if (!services_.session) return;
  // The callbacks hold weak pointers so that a subscription does not keep the presenter alive
  // after its pane is gone.
  std::weak_ptr<ProtocolPreferencesPresenter> weak = shared_from_this();
  std::weak_ptr<Session> weakSession = services_.session;
  if (services_.vpnAssistant) {
    services_.vpnAssistant->connectionStateEmitter().subscribe(
        [weak, weakSession](const VPNConnectionState& state) {
          auto self = weak.lock();
          if (!self) return false;
          auto view = self->viewInput_.lock();
          // A missing view is not the end of the presenter, so the answer differs from the false
          // given once the presenter itself is gone.
          if (!view) return true;
          auto session = weakSession.lock();
          // The rows are locked in every state but disconnected, so the protocol cannot be changed
          // here under a running tunnel.
          view->setEnabled(session && state.is(VPNConnectionState::Case::disconnected) &&
                           session->currentRecord().has_value());
          return true;
        });
  }
  services_.session->sessionEmitter().subscribe([weak](const std::optional<SessionRecord>& record) {
    auto self = weak.lock();
    if (!self) return false;
    auto view = self->viewInput_.lock();
    if (!view) return true;
    view->setEnabled(record.has_value());
    // An expired sign-in is no sign-out: the type stays, and with it the
    // tunnel built for it.
    if (!record && !self->services_.session->lapsed()) self->resetToAutomatic(*view);
    return true;
  });
}

bool ProtocolPreferencesPresenter::signedIn() const {
  return services_.session && services_.session->currentRecord().has_value();
}

// The default covers three cases: no settings service, no record, and a record with no transport
// in it.
std::string ProtocolPreferencesPresenter::storedTransport() const {
  const auto record = services_.settings ? services_.settings->settings() : nullptr;
  return record ? record->proto().value_or(UserSettings::defaultProto) : UserSettings::defaultProto;
}

std::int16_t ProtocolPreferencesPresenter::storedPort() const {
  const auto record = services_.settings ? services_.settings->settings() : nullptr;
  return record ? record->port().value_or(UserSettings::defaultPort) : UserSettings::defaultPort;
}

// Builds a menu with the stored value preselected. The lookup compares only entries whose variant
// holds the same type as the wanted value, so a stored port of 443 gives index 1.
PreferenceOptions ProtocolPreferencesPresenter::makeOption(int id) const {
  auto indexWhere = [](const std::vector<PreferenceOptionsValue>& values, const auto& wanted) {
    for (size_t i = 0; i < values.size(); ++i) {
      if (const auto* value = std::get_if<std::decay_t<decltype(wanted)>>(&values[i].value); value && *value == wanted) {
        return static_cast<int>(i);
      }
    }
    // A stored value that is not in the list shows as the first entry; the setting itself is left
    // as it is.
    return 0;
  };
  if (id == transportOptionId) {
    return PreferenceOptions::Menu{id, localized("preference.protocol.openVPN.options.protocol.title"),
                                   indexWhere(transportValues(), storedTransport()), transportValues()};
  }
  if (id == portOptionId) {
    // The port is widened to int because the list holds int, and the lookup picks the variant's
    // alternative by the type it is given.
    return PreferenceOptions::Menu{id, localized("preference.protocol.openVPN.options.port.title"),
                                   indexWhere(portValues(), static_cast<int>(storedPort())), portValues()};
  }
  return {};
}

// Automatic has to stay first, since resetToAutomatic() takes the front record. OpenVPN is listed
// on an older system too, but disabled and with a description of its own.
std::vector<ProtocolPreferenceRecord> ProtocolPreferencesPresenter::makeRecords() const {
  const bool modern = services_.modernSystem;
  return {
      {localized("preference.protocol.automatic.title"), localized("preference.protocol.automatic.description"), true,
       VPNType::automatic, std::nullopt},
      {localized("preference.protocol.ikev2.title"), localized("preference.protocol.ikev2.description"), true,
       VPNType::ikev2, std::nullopt},
      {localized("preference.protocol.openVPN.title"),
       localized(modern ? "preference.protocol.openVPN.description"
                        : "preference.protocol.openVPN.description.disabled"),
       modern, VPNType::openVPN, std::vector<PreferenceOptions>{makeOption(transportOptionId), makeOption(portOptionId)}},
  };
}

void ProtocolPreferencesPresenter::resetToAutomatic(ProtocolPreferencesViewInput& view) {
  if (services_.settings) services_.settings->setVPNType(VPNType::automatic);
  // The view finds its row by comparing records, so a freshly built one serves as well as the one
  // it was given.
  view.select(makeRecords().front());
}

void ProtocolPreferencesPresenter::applySessionState(ProtocolPreferencesViewInput& view) {
  // With no assistant the state is unknown and counts as not disconnected, which keeps the rows
  // disabled.
  const bool disconnected =
      services_.vpnAssistant && services_.vpnAssistant->connectionState().is(VPNConnectionState::Case::disconnected);
  view.setEnabled(disconnected && signedIn());
  if (!signedIn()) resetToAutomatic(view);
}

void ProtocolPreferencesPresenter::viewDidLoad() {
  auto view = viewInput_.lock();
  if (!view) return;
  // The rows must exist before select() below, which looks for the record among them.
  view->setProtocols(makeRecords());
  const auto record = services_.settings ? services_.settings->settings() : nullptr;
  // Nothing stored is Automatic, here as in the engine, which builds
  // Automatic's service for it. A raw value no type has matches no row.
  const auto stored =
      record && record->vpnType() ? vpnTypeFromRawValue(*record->vpnType()) : std::optional(VPNType::automatic);
  // Leaves with no row selected and the session state not yet applied; for a pane with a session,
  // the builder applies it after loading.
  if (!stored) return;
  for (const auto& row : makeRecords()) {
    if (row.type != *stored) continue;
    // Selecting turns on the row's menus whatever the session says, so the session state has to
    // follow and can turn them off again.
    view->select(row);
    if (services_.session) applySessionState(*view);
    return;
  }
}

void ProtocolPreferencesPresenter::didSelect(const ProtocolPreferenceRecord& record) {
  // Signed out, a choice is neither stored nor logged.
  if (!signedIn()) return;
  if (services_.settings) services_.settings->setVPNType(record.type);
  logSettings(services_.events, {{"Vpn", std::string(description(record.type))}});
}

// Stores a menu choice by its position. For the port menu, index 2 stores 8080, while index 4 is
// past the four entries and changes nothing. Only the identifier is taken from the incoming
// option.
void ProtocolPreferencesPresenter::optionChanged(const ProtocolPreferenceRecord& record,
                                                 const PreferenceOptions& option, std::optional<int> selectedIndex) {
  const auto* menu = option.menu();
  if (!signedIn() || record.type != VPNType::openVPN || !menu) return;
  // No index counts as the first entry.
  const int index = selectedIndex.value_or(0);
  // The values come from a newly built menu. An identifier that makeOption() does not know yields
  // no menu and ends the call below.
  const auto rebuilt = makeOption(menu->identifier);
  const auto* values = rebuilt.menu();
  if (!values || index < 0 || static_cast<size_t>(index) >= values->values.size()) return;
  const auto& chosen = values->values[static_cast<size_t>(index)].value;
  if (services_.settings) {
    if (menu->identifier == portOptionId) {
      if (const auto* port = std::get_if<int>(&chosen)) services_.settings->setPort(static_cast<std::int16_t>(*port));
    } else if (menu->identifier == transportOptionId) {
      if (const auto* transport = std::get_if<std::string>(&chosen)) services_.settings->setProto(*transport);
    }
  }
  // Read back after the write, so the event carries the new value together with the other,
  // unchanged one. Without settings it reports the defaults.
  logSettings(services_.events, {{"Protocol", storedTransport()}, {"Port", storedPort()}});
}

// View.

ProtocolPreferencesViewController::ProtocolPreferencesViewController(
    std::shared_ptr<ProtocolPreferencesViewOutput> output)
    : RowsPreferencePane(pane::protocol, "NSNetwork"), output_(std::move(output)) {}

void ProtocolPreferencesViewController::setUp() {
  RowsPreferencePane::setUp();
  // Must exist before any row is built, as makeRow() adds its button to it.
  buttonsContainer_ = appkit::make<RadioButtonContainer>();
}

void ProtocolPreferencesViewController::viewDidLoad() {
  RowsPreferencePane::viewDidLoad();
  output_->viewDidLoad();
}

void ProtocolPreferencesViewController::setProtocols(std::vector<ProtocolPreferenceRecord> protocols) {
  setRows(std::move(protocols));
}

// Lays out one row: the button, its description under it, and up to two option views side by side
// below that. `below` is the view this row hangs from, which is the root view itself for the first
// row.
std::shared_ptr<appkit::View> ProtocolPreferencesViewController::makeRow(
    int index, const ProtocolPreferenceRecord& record, const std::shared_ptr<appkit::View>& below,
    std::vector<appkit::ConstraintPtr>& constraints) {
  auto root = view();
  auto button = appkit::make<RadioButton>(appkit::Rect{}, record.title);
  button->setTranslatesAutoresizingMaskIntoConstraints(false);
  button->setBezelStyle(appkit::BezelStyle::regularSquare);
  buttonsContainer_->addButton(button);
  button->setBackgroundColor(quartz::Color::rgb255(45, 51, 82));
  button->setInnerCircleColor(quartz::Color::rgb255(42, 216, 153));
  button->setOuterCircleColor(quartz::Color::rgb255(42, 216, 153));
  button->setInnerSelectedColor(quartz::Color::clear());
  button->setTextFont(quartz::Font::namedOrSystem("Spartan-Regular", 14));
  button->setEnabled(record.enabled);
  // The tag carries the row index. rowButton() and radioButtonAction() both rely on it to get from
  // button to row and back.
  button->setTag(radioTagBase + index);
  // A strong reference to the controller would close a cycle, since the controller holds the
  // button through its container and the button holds the action.
  button->setOnAction(appkit::weakAction(sharedAs<ProtocolPreferencesViewController>(),
                                         &ProtocolPreferencesViewController::radioButtonAction));
  root->addSubview(button);

  auto description = prefstyle::label(record.description, "Spartan-Regular", 12, prefstyle::description);
  description->setEnabled(record.enabled);
  description->setLineBreakMode(appkit::LineBreakMode::wordWrapping);
  description->setMaximumNumberOfLines(0);
  root->addSubview(description);

  const bool first = below == root;
  // The description takes its right edge from `below`. For the first row that is the root's edge,
  // and a row hung from an earlier description inherits it. Its left edge at 85 sets it in from
  // the button at 50.
  constraints.insert(constraints.end(),
                     {button->widthAnchor().equalToConstant(120), button->heightAnchor().equalToConstant(30),
                      button->leadingAnchor().equalTo(root->leadingAnchor(), 50),
                      first ? button->topAnchor().equalTo(root->topAnchor(), 30)
                            : button->topAnchor().equalTo(below->bottomAnchor(), 30),
                      description->topAnchor().equalTo(button->bottomAnchor(), 4),
                      description->leadingAnchor().equalTo(root->leadingAnchor(), 85),
                      description->trailingAnchor().equalTo(below->trailingAnchor())});

  auto views = makeOptionViews(index, record);
  for (size_t i = 0; i < views.size() && i < 2; ++i) {
    root->addSubview(views[i]);
    // Option views start 20 under the description and are 50 high, while a following row would
    // start 30 under that same description. A row with options therefore has to be the last one,
    // as OpenVPN is.
    constraints.insert(constraints.end(),
                       {views[i]->widthAnchor().equalToConstant(200), views[i]->heightAnchor().equalToConstant(50),
                        views[i]->topAnchor().equalTo(description->bottomAnchor(), 20),
                        i == 0 ? views[i]->leadingAnchor().equalTo(description->leadingAnchor())
                               : views[i]->leadingAnchor().equalTo(views[0]->trailingAnchor(), 20)});
  }
  for (size_t i = 2; i < views.size(); ++i) root->addSubview(views[i]);
  keepOptionViews(index, std::move(views));
  // Handed back so that it can serve as `below` for the next row.
  return description;
}

// Searches by tag and not by position in the container. Null when no button carries the row's tag.
std::shared_ptr<RadioButton> ProtocolPreferencesViewController::rowButton(int row) const {
  for (const auto& button : buttonsContainer_->buttons()) {
    if (button->tag() == radioTagBase + row) return button;
  }
  return nullptr;
}

// Enables the menus of the selected row and disables those of the others. It ignores whether the
// pane as a whole is enabled, so a caller that cares must follow with setEnabled().
void ProtocolPreferencesViewController::updateOptionViews(const ProtocolPreferenceRecord& selected) {
  for (const auto& [row, views] : optionsViews()) {
    const bool chosen = static_cast<size_t>(row) < rows().size() && rows()[static_cast<size_t>(row)] == selected;
    for (const auto& optionView : views) {
      optionView->isEnabled = chosen;
      optionView->updateEnabledState();
    }
  }
}

void ProtocolPreferencesViewController::radioButtonAction(appkit::Control& sender) {
  const auto* record = rowTagged(sender.tag(), radioTagBase);
  if (!record) return;
  // The menus follow the click before the presenter hears of it, and do so even when the presenter
  // then declines to store the choice.
  updateOptionViews(*record);
  output_->didSelect(*record);
}

void ProtocolPreferencesViewController::optionDidChange(int index, const PreferenceOptions& option,
                                                        std::optional<bool>, std::optional<int> selectedIndex) {
  // The index is the row the option view was made for; one outside the current rows is dropped.
  if (index < 0 || static_cast<size_t>(index) >= rows().size()) return;
  output_->optionChanged(rows()[static_cast<size_t>(index)], option, selectedIndex);
}

// Finds the row by equality and selects the first match. A record that equals no row leaves the
// selection as it was.
void ProtocolPreferencesViewController::select(const ProtocolPreferenceRecord& record) {
  for (size_t row = 0; row < rows().size(); ++row) {
    if (!(rows()[row] == record)) continue;
    if (auto button = rowButton(static_cast<int>(row))) {
      updateOptionViews(record);
      button->setIsOn(true);
    }
    return;
  }
}

// Switches the pane on or off without enabling a row whose own record is disabled: OpenVPN on an
// older system stays off even for true.
void ProtocolPreferencesViewController::setEnabled(bool enabled) {
  for (size_t row = 0; row < rows().size(); ++row) {
    auto button = rowButton(static_cast<int>(row));
    if (!button) continue;
    const bool rowEnabled = rows()[row].enabled;
    button->setEnabled(enabled && rowEnabled);
    auto found = optionsViews().find(static_cast<int>(row));
    if (found == optionsViews().end()) continue;
    // Enabling touches only the selected row's menus, while disabling reaches every row's. With
    // Automatic on, true leaves the OpenVPN menus as they are and false turns them off.
    if (enabled && !button->isOn()) continue;
    for (const auto& optionView : found->second) {
      optionView->isEnabled = enabled && rowEnabled;
      optionView->updateEnabledState();
    }
  }
}

std::shared_ptr<ProtocolPreferencesViewController> ProtocolPreferencesModuleBuilder::build(
    const PreferencesServices& services) {
  auto presenter = ProtocolPreferencesPresenter::make(services);
  auto controller = appkit::make<ProtocolPreferencesViewController>(presenter);
  // Has to come before the view loads: the presenter's viewDidLoad() returns at once when it has
  // no view, and the pane would stay without rows.
  presenter->setViewInput(controller);
  // Called for its effect: it loads the view now, so that the buttons exist for the enabling
  // below.
  controller->view();
  if (services.session) {
    // Applied here as well because viewDidLoad() skips it when the stored type matches no row.
    presenter->applySessionState(*controller);
  } else {
    controller->setEnabled(false);
  }
  return controller;
}

}  // namespace vessora
