/*
 * Builds the preferences windows the gallery draws, each page pairing a name and a size with a
 * function that returns its window. The pages share one Fixture, made on first use, and services()
 * packs its store, settings, session and fakes for the panes. A page that needs another state
 * changes the fixture before it builds the window and puts it back afterwards, because later pages
 * read the same object. The functions return bare windows, so keep() holds the controllers and
 * helpers behind them until the program ends.
 */
#include "preferences/gallery/preferences_gallery_pages.h"

#include <cstdlib>
#include <optional>
#include <utility>

#include "account/customer_module.h"
#include "account/fake_customer_module.h"
#include "account/session.h"
#include "foundation/store/core_data_coordinator.h"
#include "foundation/store/database_answer.h"
#include "foundation/store/log_record.h"
#include "foundation/store/settings.h"
#include "foundation/store/user_settings.h"
#include "foundation/support/keychain_storage.h"
#include "platform/appkit/status_item.h"
#include "platform/keychain/memory_backend.h"
#include "platform/system/user_defaults.h"
#include "preferences/account_preferences.h"
#include "preferences/interface_preferences.h"
#include "preferences/logs_preferences.h"
#include "preferences/options_preferences.h"
#include "preferences/preferences_window.h"
#include "preferences/protocol_preferences.h"
#include "preferences/toolbar_preferences.h"
#include "ui/controls/buttons/flat_button.h"
#include "ui/gallery/gallery_canvas.h"
#include "vpn/engine/vpn_assistant.h"
#include "vpn/engine/vpn_session.h"

namespace vessora::gallery {
namespace {

// Ties the fixture's log records to the windows: addRecord() stores it as their uuid, and
// preferencesWindow() passes it on unless told otherwise.
const std::string kLaunch = "GALLERY";

// Holds the object until exit and returns it, so a call can wrap an expression in place. There is
// one list for each T. A shared_ptr<void> still destroys the object as its real type.
template <typename T>
std::shared_ptr<T> keep(std::shared_ptr<T> object) {
  static std::vector<std::shared_ptr<void>> kept;
  kept.push_back(object);
  return object;
}

// A store, settings and a signed-in, disconnected session of the gallery's
// own, in a folder removed when the program ends.
struct Fixture {
  Fixture() {
    // Comes before the first KeychainStorage below, so the session's tokens go to memory and not
    // to the person's keychain.
    keychain::setBackend(keep(std::make_shared<keychain::InMemoryBackend>()));
    // An array and not a literal pointer, because mkdtemp() writes the chosen name over the X's.
    char pattern[] = "/tmp/vessora-gallery-XXXXXX";
    folder = ::mkdtemp(pattern) ? pattern : "/tmp";
    store = DatabaseAnswer::makeCoordinator(DatabaseAnswer::storeURL(folder, "Vessora"));
    settings = std::make_unique<UserSettings>(store);
    if (auto record = settings->settings()) {
      // killSwitchFilterPage() puts the switch back to this value by hand, so change the two
      // together.
      record->setKillSwitchEnabled(true);
      record->setAutostartEnabled(false);
      record->setPreferredServer(1);
      record->setVpnType(static_cast<std::int16_t>(VPNType::openVPN));
      record->setProto(std::string("UDP"));
      record->setPort(std::int16_t{443});
      record->setIsDocked(true);
    }
    session = Session::make(std::make_shared<KeychainStorage>());
    session->set(SessionRecord{"jo@example.org", std::nullopt, 1, 0, 0, "token", "refresh"});
    vpn = VPNSession::make(session);
    // The factory returns an empty pointer for every type, so no VPN service stands behind the
    // assistant. The settings are passed as a raw pointer and have to outlive it.
    engine = VPNAssistant::make({vpn, std::make_shared<KeychainStorage>(), settings.get(), nullptr,
                                 [](VPNType) { return std::shared_ptr<VPNService>(); }, std::nullopt});
    Customer customer;
    customer.plan = Customer::Plan::freemium();
    customer.endDate = "2030-05-01T10:00:00.000Z";
    customer.loginUrl = "https://www.vessora.net/account";
    customers->publish(customer);
    for (int i = 0; i < 6; ++i) addRecord(i);
  }
  ~Fixture() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  // Adds one record, with label and tag taken from the same index. For i = 2 that is RESP and
  // NETWORK, 14 seconds after the first. The times are fixed, so they don't change from run to
  // run. The child context is saved before the store, because the record was made in the child.
  void addRecord(int i) {
    static const char* labels[] = {"Launch", "REQ", "RESP", "Connecting", "Connected", "Kill switch on"};
    static const char* tags[] = {"Event", "NETWORK", "NETWORK", "VPN", "VPN", "Event"};
    auto child = store->newChildContext();
    auto record = child->insert<LogRecord>();
    record->setDate(store::Date{std::chrono::seconds(1'772'656'200 + 7 * i)});
    record->setTag(tags[i % 6]);
    record->setLabel(labels[i % 6]);
    record->setPayload(i == 1 ? "[method = GET; url = https://api.vessora.net/v1/servers]" : "[state = ok]");
    record->setUuid(kLaunch);
    child->performAndWait([&] { saveOrPrintError(*child); });
    store->save();
  }

  // Copies the filter and the status item as they are at the time of the call, so a page has to
  // set them before it builds its window.
  PreferencesServices services() {
    PreferencesServices s;
    s.settings = settings.get();
    s.killSwitchFilter = killSwitchFilter;
    s.statusItem = statusItem;
    s.session = session;
    s.vpnAssistant = engine;
    s.customers = customers;
    s.store = store;
    s.defaults = std::make_shared<system::UserDefaults>(folder / "defaults.json");
    // Reports success without touching the person's login items.
    s.setLoginItem = [](bool) -> Result<Void> { return Void{}; };
    // Answers at once, with no dialog. savesFail is read when the save happens, not when the
    // services are packed. For a name of log.txt, true gives a path whose parent folder doesn't
    // exist, so the write fails; false gives log.txt in the proposed folder.
    s.chooseSaveLocation = [this](const std::filesystem::path& proposed, const std::string& name, auto done) {
      done(savesFail ? folder / "no such folder" / name : proposed / name);
    };
    return s;
  }

  std::filesystem::path folder;
  // What the packet filter holds; none: the pane shows the setting alone.
  std::shared_ptr<Emitter<KillSwitchFilter>> killSwitchFilter;
  // The item the interface docks under; none: it can dock.
  std::shared_ptr<appkit::StatusItem> statusItem;
  // Saves go to a folder that is not there, or where they were proposed.
  bool savesFail = true;
  // The order of these members matters: they are destroyed from the last up, so the fixture lets
  // go of engine before the settings it was given, and of the settings before the store.
  std::shared_ptr<CoreDataCoordinator> store;
  std::unique_ptr<UserSettings> settings;
  std::shared_ptr<Session> session;
  std::shared_ptr<VPNSession> vpn;
  std::shared_ptr<VPNAssistant> engine;
  std::shared_ptr<testing::FakeCustomerModule> customers = std::make_shared<testing::FakeCustomerModule>();
};

// Made on the first call. The lists in keep() that are first used after that are destroyed before
// the fixture at exit, so window controllers go before the store they were built on.
Fixture& fixture() {
  static Fixture shared;
  return shared;
}

// Ignores requests to close, so the window stays up to be drawn.
class Closer final : public PreferenceOutputProtocol {
 public:
  void closeWindow() override {}
};

// Returns the controller and not just its window, because some pages go on to press a button in
// the shown pane.
std::shared_ptr<WindowController> preferencesWindow(const std::string& paneName, const std::string& launch = kLaunch) {
  auto& f = fixture();
  advance(0.1);
  // Sent before the window is built, so each one starts from a disconnected state.
  f.vpn->vpnConnectionStateEmitter().emit({VPNConnectionState::disconnected(), nullptr});
  auto controller = keep(PreferenceWindowModuleBuilder::build(keep(std::make_shared<Closer>()), f.services(), launch));
  controller->viewController()->selectPane(paneName);
  auto window = controller->window();
  window->setFrameOrigin({100, 100});
  window->orderFront();
  window->updateIfNeeded();
  // Gives whatever the first update started a second to settle; the update after it brings the
  // result into the window.
  advance(1.0);
  window->updateIfNeeded();
  return controller;
}

std::shared_ptr<appkit::Window> panePage(const std::string& paneName) { return preferencesWindow(paneName)->window(); }

// A launch of a day's use: 500 lines, many too long for one line.
std::shared_ptr<appkit::Window> longLogPage(appkit::Size) {
  // A launch id of its own keeps these lines apart from the fixture's six, though both sit in the
  // same store.
  const std::string launch = "GALLERY-DAY";
  auto& f = fixture();
  // One context takes all the records and is saved once, where addRecord() saves for each.
  auto child = f.store->newChildContext();
  static const char* labels[] = {"REQ", "RESP", "Connecting", "Connected", "Kill switch on"};
  static const char* tags[] = {"NETWORK", "NETWORK", "VPN", "VPN", "Event"};
  // The lines are 3 seconds apart, so the last comes 1497 seconds after the first. The first two
  // of every five are requests and responses with the long text: i = 6 is a RESP with page=6,
  // while i = 43 is Connected with server de-fra-3.
  for (int i = 0; i < 500; ++i) {
    auto record = child->insert<LogRecord>();
    record->setDate(store::Date{std::chrono::seconds(1'772'656'200 + 3 * i)});
    record->setTag(tags[i % 5]);
    record->setLabel(labels[i % 5]);
    record->setPayload(i % 5 < 2 ? "[method = GET; url = https://api.vessora.net/v1/servers?page=" + std::to_string(i) +
                                       "; status = 200]"
                                 : "[state = ok; server = de-fra-" + std::to_string(i % 40) + "]");
    record->setUuid(launch);
  }
  child->performAndWait([&] { saveOrPrintError(*child); });
  f.store->save();
  return preferencesWindow("Support", launch)->window();
}

// Relies on savesFail being true, its resting value, so the click runs into the missing folder and
// the pane has a failure to show.
std::shared_ptr<appkit::Window> saveFailedPage(appkit::Size) {
  auto controller = preferencesWindow("Support");
  auto logs = std::dynamic_pointer_cast<LogsPreferencesViewController>(controller->viewController()->shownPane());
  if (logs) logs->saveLogsButton()->performClick();
  controller->window()->updateIfNeeded();
  return controller->window();
}

// No tray shows the status item: the window is free, whatever style the
// person keeps.
std::shared_ptr<appkit::Window> noTrayPage(appkit::Size) {
  // The item is in place before panePage() packs the services and is taken out again afterwards,
  // so later pages can dock. keep() holds it once the fixture has let go.
  auto& f = fixture();
  f.statusItem = keep(appkit::make<appkit::StatusItem>(appkit::StatusItem::squareLength));
  f.statusItem->setInTray(false);
  auto window = panePage("Application");
  f.statusItem = nullptr;
  return window;
}

// The general pane with the kill switch stored `on` while the filter is
// `filter`: the line beside the switch's title says how the two differ.
std::shared_ptr<appkit::Window> killSwitchFilterPage(bool on, KillSwitchFilter filter) {
  // The filter and the stored switch are both set before panePage(), so the pane is built with the
  // two already at odds.
  auto& f = fixture();
  f.killSwitchFilter = keep(std::make_shared<Emitter<KillSwitchFilter>>());
  f.killSwitchFilter->emit(filter);
  f.settings->settings()->setKillSwitchEnabled(on);
  auto window = panePage("General");
  f.settings->settings()->setKillSwitchEnabled(true);
  f.killSwitchFilter = nullptr;
  return window;
}

// A save into the documents folder of a home of the gallery's own, so the
// notice names the same file on every machine.
std::shared_ptr<appkit::Window> savedPage(appkit::Size) {
  auto& f = fixture();
  // Copies the value, since a later setenv() may invalidate the pointer from getenv(). An unset
  // variable comes back as nullopt, apart from an empty one.
  const auto valueOf = [](const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  // Both are read before either is changed; the loop below needs the person's own values.
  const auto home = valueOf("HOME"), config = valueOf("XDG_CONFIG_HOME");
  ::setenv("HOME", (f.folder / "home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (f.folder / "home/.config").c_str(), 1);
  f.savesFail = false;
  auto controller = preferencesWindow("Support");
  auto logs = std::dynamic_pointer_cast<LogsPreferencesViewController>(controller->viewController()->shownPane());
  if (logs) logs->saveLogsButton()->performClick();
  controller->window()->updateIfNeeded();
  // Only after the click, because the save reads the flag at that moment.
  f.savesFail = true;
  // A variable that was unset before is removed again and not left behind empty.
  for (const auto& [name, value] : {std::pair{"HOME", home}, std::pair{"XDG_CONFIG_HOME", config}}) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  return controller->window();
}

// Builds the container from three panes directly, without the window builder the other pages go
// through.
std::shared_ptr<appkit::Window> containerPage(PreferencesWindowController::Style style) {
  auto& f = fixture();
  const auto s = f.services();
  std::vector<PreferencePanePtr> panes = {OptionsPreferencesModuleBuilder::build(s),
                                          InterfaceApplicationSettingsBuilder::build(s),
                                          AccountPreferencesModuleBuilder::build(s)};
  auto controller = keep(PreferencesWindowController::make(panes, style, true));
  auto window = controller->window();
  window->setBackgroundColor(quartz::Color::rgb255(0, 8, 44));
  window->setFrameOrigin({100, 100});
  window->makeKeyAndOrderFront();
  // Tabs count from 0 in the order of panes above: the toolbar style shows the account pane, the
  // segmented one the application pane.
  controller->tabViewController()->activateTab(style == PreferencesWindowController::Style::toolbarItems ? 2 : 1, false);
  advance(1.0);
  window->updateIfNeeded();
  return window;
}

}  // namespace

// Building the list runs none of the page functions, so reading names and sizes doesn't create the
// fixture. The list is static, so the returned reference stays valid.
const std::vector<Page>& preferencesPages() {
  const appkit::Size window{550, 530};
  static const std::vector<Page> pages = {
      {"preferences-general", window, [](appkit::Size) { return panePage("General"); }},
      // Stored on while no hive put its rules in place.
      {"preferences-general-kill-switch-not-enforced", window,
       [](appkit::Size) { return killSwitchFilterPage(true, KillSwitchFilter::open); }},
      // Switched off while the helper is away: its last rules still block.
      {"preferences-general-kill-switch-still-blocking", window,
       [](appkit::Size) { return killSwitchFilterPage(false, KillSwitchFilter::unsettled); }},
      {"preferences-protocol", window, [](appkit::Size) { return panePage("Protocol"); }},
      {"preferences-application", window, [](appkit::Size) { return panePage("Application"); }},
      {"preferences-application-no-tray", window, noTrayPage},
      {"preferences-account", window, [](appkit::Size) { return panePage("Account"); }},
      {"preferences-support", window, [](appkit::Size) { return panePage("Support"); }},
      {"preferences-support-save-failed", window, saveFailedPage},
      {"preferences-support-saved", window, savedPage},
      {"preferences-support-long-log", window, longLogPage},
      {"preferences-container-toolbar-items",
       {550, 450 + PreferencesToolbar::height + appkit::Window::titleBarHeight},
       [](appkit::Size) { return containerPage(PreferencesWindowController::Style::toolbarItems); }},
      {"preferences-container-segmented",
       {550, 450 + PreferencesToolbar::height + appkit::Window::titleBarHeight},
       [](appkit::Size) { return containerPage(PreferencesWindowController::Style::segmentedControl); }},
  };
  return pages;
}

}  // namespace vessora::gallery
