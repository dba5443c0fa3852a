/*
 * Builds the settings pane where the user chooses a docked or a free window, and keeps its radio
 * group in step with the stored style and the tray. A click goes from the view controller to the
 * presenter, which stores the style and then has the navigator move the window. Changes made
 * elsewhere come back through the settings emitter or the tray watch and move the mark without
 * routing. The controller owns the presenter, and the presenter holds the view weakly, so the two
 * form no ownership cycle.
 */
#include "preferences/interface_preferences.h"

#include "foundation/store/settings.h"
#include "foundation/store/user_settings.h"
#include "platform/appkit/status_item.h"
#include "platform/appkit/text_field.h"
#include "platform/dispatch/queue.h"
#include "preferences/preferences_style.h"
#include "ui/controls/buttons/radio_button_container.h"

namespace vessora {

// The order is a contract: shownPosition() and selectWindowStyle() take index 0 for docked, so
// swapping the entries would store the opposite of the clicked title. The list is built on the
// first call, which also fixes its localized titles until the process ends.
const std::vector<WindowDockStyle>& windowDockStyles() {
  static const std::vector<WindowDockStyle> styles = {
      {prefstyle::localized("preference.interfaceSettings.windowStyle.dockToTray"), WindowDockStyle::DockType::dock},
      {prefstyle::localized("preference.interfaceSettings.windowStyle.undock"), WindowDockStyle::DockType::undock},
  };
  return styles;
}

// The callbacks need a weak pointer to a presenter that a shared_ptr already owns, so they are
// attached here and not in the constructor.
std::shared_ptr<InterfaceApplicationSettingsPresenter> InterfaceApplicationSettingsPresenter::make(
    PreferencesServices services) {
  auto presenter = std::make_shared<InterfaceApplicationSettingsPresenter>(Private{}, std::move(services));
  std::weak_ptr<InterfaceApplicationSettingsPresenter> weak = presenter;
  if (auto* settings = presenter->services_.settings) {
    // Settings may be stored on any thread; the pane is the main queue's.
    settings->isDockedEmitter.subscribe([weak](bool docked) {
      if (weak.expired()) return false;
      dispatch::onMainQueue([weak, docked] {
        // The presenter or its view may be gone by the time the queued block runs, so both are
        // locked again here.
        auto self = weak.lock();
        if (auto view = self ? self->viewInput_.lock() : nullptr) view->selectDockStyle(self->shownPosition(docked));
      });
      return true;
    });
  }
  if (const auto& item = presenter->services_.statusItem) {
    presenter->trayWatch_ = item->observeInTray([weak] {
      auto self = weak.lock();
      auto view = self ? self->viewInput_.lock() : nullptr;
      if (!view) return;
      const auto record = self->services_.settings ? self->services_.settings->settings() : nullptr;
      // A missing record counts as docked, as in makeRecords(). With a docked record, losing the
      // tray selects position 1 and its return selects 0 again; the stored style is not touched.
      view->selectDockStyle(self->shownPosition(!record || record->isDocked()));
      view->setDockStyleEnabled(self->canDock());
    });
  }
  return presenter;
}

// With no status item to ask, docking counts as possible; only an item that reports itself out of
// the tray rules it out.
bool InterfaceApplicationSettingsPresenter::canDock() const {
  return !services_.statusItem || services_.statusItem->isInTray();
}

std::vector<InterfaceApplicationRecord> InterfaceApplicationSettingsPresenter::makeRecords() const {
  const auto record = services_.settings ? services_.settings->settings() : nullptr;
  std::vector<RadioButtonOption> styles(windowDockStyles().begin(), windowDockStyles().end());
  // The selected position is the style in effect, not always the stored one: a docked record
  // without a tray gives shownPosition(true) == 1, the undocked choice, in a disabled row.
  PreferenceOptions radio =
      PreferenceOptions::Radio{std::move(styles), "", shownPosition(!record || record->isDocked())};
  return {{prefstyle::localized("preference.interfaceSettings.windowStyle.title"), std::nullopt, canDock(),
           std::nullopt, InterfaceApplicationRecordType::dock, std::vector<PreferenceOptions>{radio}}};
}

void InterfaceApplicationSettingsPresenter::viewLoaded() {
  if (auto view = viewInput_.lock()) view->setOptions(makeRecords());
}

// Position 0 means docked and any other number undocked. The route goes out even without settings
// or when the style is unchanged.
void InterfaceApplicationSettingsPresenter::selectWindowStyle(int position) {
  const bool docked = position == 0;
  // Stored and announced before the shell moves, so that everything that
  // follows the style sees it first.
  if (services_.settings) services_.settings->setDocked(docked);
  services_.navigator.navigate(docked ? Route::dock : Route::undock);
}

void InterfaceApplicationSettingsViewController::viewDidLoad() {
  // The base class finishes loading first, because viewLoaded() answers at once through
  // setOptions() and fills the rows.
  RowsPreferencePane::viewDidLoad();
  output_->viewLoaded();
}

void InterfaceApplicationSettingsViewController::setOptions(std::vector<InterfaceApplicationRecord> options) {
  setRows(std::move(options));
}

// Lays out one row under `below`, which is the root itself for the first row; later rows get a
// separator line above their title. Returns the row's lowest view, from which the next row hangs.
std::shared_ptr<appkit::View> InterfaceApplicationSettingsViewController::makeRow(
    int index, const InterfaceApplicationRecord& record, const std::shared_ptr<appkit::View>& below,
    std::vector<appkit::ConstraintPtr>& constraints) {
  auto root = view();
  auto title = prefstyle::label(record.title, "Spartan-Regular", 14, quartz::Color::white());
  title->setEnabled(record.enabled);
  title->setUsesSingleLineMode(true);
  root->addSubview(title);
  if (below == root) {
    constraints.push_back(title->topAnchor().equalTo(root->topAnchor(), 20));
  } else {
    auto separator = appkit::make<appkit::View>();
    separator->setTranslatesAutoresizingMaskIntoConstraints(false);
    separator->setWantsLayer(true);
    separator->layer()->setBackgroundColor(quartz::Color::white());
    root->addSubview(separator);
    constraints.insert(constraints.end(), {separator->topAnchor().equalTo(below->bottomAnchor(), 12),
                                           separator->leadingAnchor().equalTo(root->leadingAnchor(), 45),
                                           separator->trailingAnchor().equalTo(root->trailingAnchor(), -45),
                                           separator->heightAnchor().equalToConstant(1),
                                           title->topAnchor().equalTo(separator->bottomAnchor(), 12)});
  }
  constraints.push_back(title->leadingAnchor().equalTo(root->leadingAnchor(), 45));

  auto views = makeOptionViews(index, record);
  for (size_t i = 0; i < views.size(); ++i) {
    root->addSubview(views[i]);
    if (i == 0) {
      constraints.insert(constraints.end(), {views[i]->leadingAnchor().equalTo(root->leadingAnchor(), 60),
                                             views[i]->topAnchor().equalTo(title->bottomAnchor(), 14),
                                             views[i]->heightAnchor().equalToConstant(50),
                                             views[i]->widthAnchor().equalToConstant(250)});
    }
  }
  // Read before the views are moved into keepOptionViews(), which leaves the local vector
  // unusable.
  std::shared_ptr<appkit::View> next = views.empty() ? std::shared_ptr<appkit::View>(title) : views.back();
  keepOptionViews(index, std::move(views));
  if (record.type == InterfaceApplicationRecordType::dock) {
    dockTitle_ = title;
    noTrayNote_ = prefstyle::label(prefstyle::localized("preference.interfaceSettings.windowStyle.noTray"),
                                   "Spartan-Regular", 12, prefstyle::description);
    noTrayNote_->setUsesSingleLineMode(true);
    noTrayNote_->setHidden(true);
    root->addSubview(noTrayNote_);
    constraints.insert(constraints.end(), {noTrayNote_->leadingAnchor().equalTo(root->leadingAnchor(), 60),
                                           noTrayNote_->topAnchor().equalTo(next->bottomAnchor(), 8)});
    next = noTrayNote_;
    // Has to follow keepOptionViews() and the two field assignments, since setDockStyleEnabled()
    // reaches the title, the note and the buttons through them.
    if (!record.enabled) setDockStyleEnabled(false);
  }
  return next;
}

// Also called while the row is being built. The title and note are skipped while they are null,
// and the loop ends at the first dock row.
void InterfaceApplicationSettingsViewController::setDockStyleEnabled(bool enabled) {
  if (dockTitle_) dockTitle_->setEnabled(enabled);
  if (noTrayNote_) noTrayNote_->setHidden(enabled);
  for (size_t row = 0; row < rows().size(); ++row) {
    if (rows()[row].type != InterfaceApplicationRecordType::dock) continue;
    auto found = optionsViews().find(static_cast<int>(row));
    if (found == optionsViews().end()) return;
    for (const auto& optionView : found->second) {
      optionView->isEnabled = enabled;
      optionView->updateEnabledState();
    }
    return;
  }
}

// Moves the mark in the first radio group of the first dock row. This must not come back as a
// user's choice, or every outside change would route again.
void InterfaceApplicationSettingsViewController::selectDockStyle(int position) {
  for (size_t row = 0; row < rows().size(); ++row) {
    if (rows()[row].type != InterfaceApplicationRecordType::dock) continue;
    auto found = optionsViews().find(static_cast<int>(row));
    if (found == optionsViews().end()) return;
    for (const auto& optionView : found->second) {
      if (!optionView->isRadio()) continue;
      optionView->buttonsContainer()->selectButton(position);
      return;
    }
    return;
  }
}

// A radio choice arrives as an index; a change that carries none is ignored.
void InterfaceApplicationSettingsViewController::optionDidChange(int, const PreferenceOptions&, std::optional<bool>,
                                                                 std::optional<int> selectedIndex) {
  if (selectedIndex) output_->selectWindowStyle(*selectedIndex);
}

// The returned controller is the presenter's only lasting owner, so dropping the pane also ends
// its reaction to settings and tray changes.
std::shared_ptr<InterfaceApplicationSettingsViewController> InterfaceApplicationSettingsBuilder::build(
    const PreferencesServices& services) {
  auto presenter = InterfaceApplicationSettingsPresenter::make(services);
  auto controller = appkit::make<InterfaceApplicationSettingsViewController>(presenter);
  presenter->setViewInput(controller);
  return controller;
}

}  // namespace vessora
