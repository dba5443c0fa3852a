/*
 * Shows the log of one launch, and lets the user copy it, save it to a file or open the support
 * site. The interactor reads records from the store and passes on new ones as they are inserted;
 * the presenter turns them into text, and the view adds that text to what it already shows.
 * Copying reads the store again, while saving writes the text the view has gathered. References
 * run from view to presenter to interactor, and the way back is weak. The links have to be set
 * before the view loads, because loading triggers the first fetch.
 */
#include "preferences/logs_preferences.h"

#include <cstdlib>

#include "foundation/store/core_data_coordinator.h"
#include "foundation/store/log_record.h"
#include "platform/appkit/pasteboard.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/weak_action.h"
#include "platform/appkit/text_view.h"
#include "platform/quartz/font.h"
#include "platform/system/atomic_file.h"
#include "platform/system/bundle.h"
#include "platform/system/user_directories.h"
#include "preferences/log_text.h"
#include "preferences/preferences_style.h"
#include "ui/controls/buttons/flat_button.h"

namespace vessora {
namespace {

using prefstyle::localized;

constexpr auto buttonColor = quartz::Color::rgb255(122, 134, 186);
constexpr auto buttonHighlight = quartz::Color::rgb255(69, 81, 135);

constexpr const char* savedName = "VessoraVPN data";
constexpr const char* savedExtension = ".txt";
// The search for a free name ends here, and the save fails visibly.
constexpr int mostNumberedNames = 1000;

// "VessoraVPN data.txt", then "VessoraVPN data 2.txt", "... 3.txt": the
// name of the `number`th save of the same file in one folder.
std::filesystem::path numbered(const std::filesystem::path& file, int number) {
  if (number == 1) return file;
  // Only the last suffix counts as the extension: "log.old.txt" with number 3 becomes "log.old
  // 3.txt", and a bare "log" becomes "log 3".
  auto name = file.stem().string() + " " + std::to_string(number) + file.extension().string();
  return file.parent_path() / name;
}

// The file as people write it: "~/Documents/VessoraVPN data.txt" for one
// in the home folder.
std::string shownPath(const std::filesystem::path& file) {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return file.string();
  // The comparison goes by path components and does not touch the disk. With a home of /home/a,
  // the file /home/ab/x.txt gives "../ab/x.txt" and is shown in full, where a plain prefix test
  // would have taken it for a file in the home folder.
  const auto inHome = file.lexically_relative(home);
  if (inHome.empty() || *inHome.begin() == "..") return file.string();
  return (std::filesystem::path("~") / inHome).string();
}

std::shared_ptr<appkit::View> separator() {
  auto line = appkit::make<appkit::View>();
  line->setTranslatesAutoresizingMaskIntoConstraints(false);
  line->setWantsLayer(true);
  line->layer()->setBackgroundColor(prefstyle::background);
  return line;
}

// Sets the look shared by the card's buttons and the notice's OK button. Size and action are left
// to the caller, which must add constraints, as autoresizing is turned off.
std::shared_ptr<FlatButton> cardButton(const char* titleKey) {
  auto button = appkit::make<FlatButton>();
  button->setTranslatesAutoresizingMaskIntoConstraints(false);
  button->setMomentary(true);
  button->setBezelStyle(appkit::BezelStyle::regularSquare);
  button->setFont(quartz::Font::namedOrSystem("Spartan-Medium", 12));
  button->setTitle(localized(titleKey));
  button->setBackgroundNormalColor(buttonColor);
  button->setBackgroundHighlightColor(buttonHighlight);
  button->setTitleNormalColor(quartz::Color::white());
  button->setCornerRadius(13);
  return button;
}

}  // namespace

// Interactor.

std::shared_ptr<LogsPreferencesInteractor> LogsPreferencesInteractor::make(std::shared_ptr<CoreDataCoordinator> store,
                                                                           std::string launch) {
  auto interactor = std::make_shared<LogsPreferencesInteractor>(Private{}, std::move(store), std::move(launch));
  if (interactor->store_) {
    std::weak_ptr<LogsPreferencesInteractor> weak = interactor;
    // This assignment replaces whatever handler the observer had. It holds the interactor weakly,
    // so the store does not keep a closed pane's interactor alive.
    interactor->store_->mainContext().observer()->changed = [weak](const dispatch::Notification&,
                                                                   const std::vector<CoreDataObserver::ChangeType>& changes) {
      auto self = weak.lock();
      if (!self) return;
      std::vector<std::shared_ptr<LogRecord>> inserted;
      for (const auto& change : changes) {
        // The view can only add text, so updates and deletions are passed over; what is already
        // shown stays as it was.
        if (change.kind != CoreDataObserver::ChangeType::Kind::inserted) continue;
        auto record = std::dynamic_pointer_cast<LogRecord>(change.object);
        // Records of other launches share the store and are left out here, just as launchRecords()
        // leaves them out of the first fetch.
        if (record && record->uuid() == self->launch_) inserted.push_back(std::move(record));
      }
      if (auto output = self->output_.lock()) output->logsFetched(inserted);
    };
  }
  return interactor;
}

// Reads the records from the store and keeps those of this launch in the order fetched. A missing
// store and a failed fetch both give an empty list, so callers cannot tell them from a launch
// without records.
std::vector<std::shared_ptr<LogRecord>> LogsPreferencesInteractor::launchRecords() {
  std::vector<std::shared_ptr<LogRecord>> records;
  if (!store_) return records;
  auto fetched = store_->mainContext().fetch<LogRecord>();
  if (!fetched) return records;
  for (auto& record : *fetched) {
    if (record->uuid() == launch_) records.push_back(std::move(record));
  }
  return records;
}

// Meant for the first fill: the view appends whatever arrives, so a second call would show the
// same records twice.
void LogsPreferencesInteractor::fetchLogs() {
  if (auto output = output_.lock()) output->logsFetched(launchRecords());
}

// Goes to copyToPasteboard() and not to logsFetched(), so copying leaves the shown text alone.
void LogsPreferencesInteractor::fetchLogsForCopy() {
  if (auto output = output_.lock()) output->copyToPasteboard(launchRecords());
}

// Presenter.

void LogsPreferencesPresenter::logsFetched(const std::vector<std::shared_ptr<LogRecord>>& records) {
  if (auto view = viewInput_.lock()) view->show(displayText(records));
}

void LogsPreferencesPresenter::copyToPasteboard(const std::vector<std::shared_ptr<LogRecord>>& records) {
  // Without a view the pasteboard keeps its contents. With one, an empty list still clears it and
  // leaves empty text.
  if (!viewInput_.lock()) return;
  auto& board = appkit::Pasteboard::general();
  board.clearContents();
  board.setString(pasteboardText(records));
}

// Runs at the end of the view's loadView(). The fetch answers at once through logsFetched(), so
// the log text is in place before the version line is set.
void LogsPreferencesPresenter::viewLoaded() {
  auto view = viewInput_.lock();
  if (!view) return;
  interactor_->fetchLogs();
  const auto line = versionLine(*system::Bundle::main());
  view->setVersion(line.version, line.buildDate);
}

void LogsPreferencesPresenter::copyLogs() { interactor_->fetchLogsForCopy(); }

// The path is appended as it stands, so a site that ended in a slash would give two in a row.
void LogsPreferencesPresenter::openSupport() { navigator_.navigate(Route::navigate(supportSite_ + "/home/")); }

// View.

LogsPreferencesViewController::LogsPreferencesViewController(std::shared_ptr<LogsPreferencesViewOutput> output,
                                                             PreferencesServices services)
    : PreferencePane(pane::support, "NSMultipleDocuments"),
      output_(std::move(output)),
      services_(std::move(services)),
      copyLogsButton_(cardButton("preference.logging.copy")),
      saveLogsButton_(cardButton("preference.logging.save")),
      contactSupport_(appkit::make<HyperlinkTextField>(appkit::Rect{}, std::nullopt, appkit::TextAlignment::left)) {}

// The order matters. layout() creates the card on which makeAlert() centres the notice, and
// viewLoaded() comes last because show() and setVersion() drop what they are given while their
// fields are null.
void LogsPreferencesViewController::loadView() {
  auto root = appkit::make<appkit::View>(appkit::Rect{0, 0, prefstyle::paneWidth, prefstyle::paneHeight});
  root->setTranslatesAutoresizingMaskIntoConstraints(false);
  appkit::LayoutConstraint::activate({root->widthAnchor().equalToConstant(prefstyle::paneWidth),
                                      root->heightAnchor().equalToConstant(prefstyle::paneHeight)});
  setView(root);
  auto scroll = appkit::make<appkit::ScrollView>();
  loggerView_ = appkit::make<appkit::TextView>();
  loggerView_->setWantsLayer(true);
  loggerView_->layer()->setBackgroundColor(prefstyle::card);
  scroll->setDocumentView(loggerView_);
  layout(root, scroll);
  makeAlert(root);
  output_->viewLoaded();
}

void LogsPreferencesViewController::layout(const std::shared_ptr<appkit::View>& root,
                                           const std::shared_ptr<appkit::ScrollView>& scroll) {
  mainView_ = appkit::make<appkit::View>();
  auto& card = mainView_;
  card->setTranslatesAutoresizingMaskIntoConstraints(false);
  card->setWantsLayer(true);
  card->layer()->setBackgroundColor(prefstyle::card);
  card->layer()->setCornerRadius(20);
  root->addSubview(card);

  auto header = prefstyle::label(localized("preference.logging.account"), "Spartan-Regular", 15, quartz::Color::white());
  header->setEnabled(false);
  header->setUsesSingleLineMode(true);
  auto first = separator(), second = separator();
  scroll->setTranslatesAutoresizingMaskIntoConstraints(false);
  scroll->setHasVerticalScroller(true);
  scroll->setDrawsBackground(false);
  // The pane owns these buttons, so their actions hold it weakly; a strong pointer would form a
  // cycle and the pane would never be freed.
  const auto self = sharedAs<LogsPreferencesViewController>();
  copyLogsButton_->setOnAction(
      appkit::weakAction(self, [](LogsPreferencesViewController& pane) { pane.output_->copyLogs(); }));
  saveLogsButton_->setOnAction(appkit::weakAction(self, &LogsPreferencesViewController::saveLogs));
  contactSupport_->setTranslatesAutoresizingMaskIntoConstraints(false);
  contactSupport_->setup(localized("preference.logging.support"), true, std::nullopt, prefstyle::link);
  contactSupport_->hoveredColor = quartz::Color::white();
  contactSupport_->setHyperlinkDelegate(std::weak_ptr<HyperlinkTextFieldDelegate>(sharedAs<LogsPreferencesViewController>()));
  // All of them join the card before the constraints below are activated, since a constraint needs
  // its two views to share an ancestor.
  for (const auto& v : std::initializer_list<std::shared_ptr<appkit::View>>{header, first, scroll, second, copyLogsButton_,
                                                                            saveLogsButton_, contactSupport_}) {
    card->addSubview(v);
  }
  versionField_ = prefstyle::label("", "Spartan-Regular", 10, prefstyle::description);
  versionField_->setFocusRingType(appkit::FocusRingType::none);
  // Belongs to the root and not to the card, because it sits below the card's bottom edge.
  root->addSubview(versionField_);

  // The fixed heights have to fit the card's 300 points. Down to the second separator they take 20
  // + 10 + 1 + 10 + 150 + 10 + 1 = 202 plus the header's own height. The support link then ends 30
  // + 25 lower, at 257, which leaves 43 for the header and the bottom margin. Across, the copy
  // button spans 20 to 120 and the save button 150 to 250.
  appkit::LayoutConstraint::activate({
      card->topAnchor().equalTo(root->topAnchor(), 10),
      card->leadingAnchor().equalTo(root->leadingAnchor(), 10),
      card->trailingAnchor().equalTo(root->trailingAnchor(), -10),
      card->heightAnchor().equalToConstant(300),
      header->topAnchor().equalTo(card->topAnchor(), 20),
      header->leadingAnchor().equalTo(card->leadingAnchor(), 20),
      first->topAnchor().equalTo(header->bottomAnchor(), 10),
      first->leadingAnchor().equalTo(card->leadingAnchor(), 20),
      first->trailingAnchor().equalTo(card->trailingAnchor(), -20),
      first->heightAnchor().equalToConstant(1),
      scroll->topAnchor().equalTo(first->bottomAnchor(), 10),
      scroll->leadingAnchor().equalTo(card->leadingAnchor(), 20),
      scroll->trailingAnchor().equalTo(card->trailingAnchor(), -20),
      scroll->heightAnchor().equalToConstant(150),
      second->topAnchor().equalTo(scroll->bottomAnchor(), 10),
      second->leadingAnchor().equalTo(card->leadingAnchor(), 20),
      second->trailingAnchor().equalTo(card->trailingAnchor(), -20),
      second->heightAnchor().equalToConstant(1),
      copyLogsButton_->topAnchor().equalTo(second->bottomAnchor(), 15),
      copyLogsButton_->leadingAnchor().equalTo(card->leadingAnchor(), 20),
      copyLogsButton_->widthAnchor().equalToConstant(100),
      copyLogsButton_->heightAnchor().equalToConstant(25),
      saveLogsButton_->topAnchor().equalTo(second->bottomAnchor(), 15),
      saveLogsButton_->leadingAnchor().equalTo(copyLogsButton_->trailingAnchor(), 30),
      saveLogsButton_->widthAnchor().equalToConstant(100),
      saveLogsButton_->heightAnchor().equalToConstant(25),
      contactSupport_->topAnchor().equalTo(second->bottomAnchor(), 30),
      contactSupport_->trailingAnchor().equalTo(card->trailingAnchor(), -30),
      contactSupport_->widthAnchor().equalToConstant(100),
      contactSupport_->heightAnchor().equalToConstant(25),
      versionField_->leadingAnchor().equalTo(card->leadingAnchor(), 10),
      versionField_->topAnchor().equalTo(card->bottomAnchor(), 10),
  });
}

// Builds the notice once, hidden, as a view inside the pane; showSaveOutcome() fills and shows it,
// and the OK button or the next save hides it again.
void LogsPreferencesViewController::makeAlert(const std::shared_ptr<appkit::View>& root) {
  alert_ = appkit::make<appkit::View>();
  alert_->setTranslatesAutoresizingMaskIntoConstraints(false);
  alert_->setWantsLayer(true);
  alert_->layer()->setBackgroundColor(prefstyle::background);
  alert_->layer()->setCornerRadius(13);
  alert_->setHidden(true);
  alertMessage_ = prefstyle::label("", "Spartan-Regular", 12, quartz::Color::white());
  alertFile_ = prefstyle::label("", "Spartan-Regular", 11, prefstyle::muted);
  for (const auto& line : {alertMessage_, alertFile_}) {
    line->setUsesSingleLineMode(true);
    line->setAlignment(appkit::TextAlignment::center);
    // A long path keeps its folder's start and the file's name.
    line->setLineBreakMode(appkit::LineBreakMode::truncatingMiddle);
  }
  auto ok = cardButton("preference.logging.saveFailed.ok");
  ok->setOnAction(appkit::weakAction(sharedAs<LogsPreferencesViewController>(),
                                     [](LogsPreferencesViewController& pane) { pane.alert_->setHidden(true); }));
  alert_->addSubview(alertMessage_);
  alert_->addSubview(alertFile_);
  alert_->addSubview(ok);
  // Added after the card, so that it lies on top of the log text.
  root->addSubview(alert_);
  // The OK button's top edge is at 90 - 12 - 25 = 53 and the text starts at 16, so the two lines
  // and the 2-point gap between them have 37 points before they touch the button.
  appkit::LayoutConstraint::activate({
      alert_->centerXAnchor().equalTo(mainView_->centerXAnchor()),
      alert_->centerYAnchor().equalTo(mainView_->centerYAnchor()),
      alert_->widthAnchor().equalToConstant(360),
      alert_->heightAnchor().equalToConstant(90),
      alertMessage_->topAnchor().equalTo(alert_->topAnchor(), 16),
      alertMessage_->leadingAnchor().equalTo(alert_->leadingAnchor(), 15),
      alertMessage_->trailingAnchor().equalTo(alert_->trailingAnchor(), -15),
      alertFile_->topAnchor().equalTo(alertMessage_->bottomAnchor(), 2),
      alertFile_->leadingAnchor().equalTo(alert_->leadingAnchor(), 15),
      alertFile_->trailingAnchor().equalTo(alert_->trailingAnchor(), -15),
      ok->bottomAnchor().equalTo(alert_->bottomAnchor(), -12),
      ok->centerXAnchor().equalTo(alert_->centerXAnchor()),
      ok->widthAnchor().equalToConstant(100),
      ok->heightAnchor().equalToConstant(25),
  });
}

// An empty `written` means the save failed; the file line is then blanked so that it cannot show
// the path of an earlier save. Before loadView() there is no notice to fill, and the call does
// nothing.
void LogsPreferencesViewController::showSaveOutcome(const std::optional<std::filesystem::path>& written) {
  if (!alert_) return;
  alertMessage_->setStringValue(localized(written ? "preference.logging.saved" : "preference.logging.saveFailed"));
  alertFile_->setStringValue(written ? shownPath(*written) : std::string());
  alert_->setHidden(false);
}

// Adds to the text already there and does not replace it, so callers pass only what is new. No
// value hides the log view but leaves the gathered text as it is.
void LogsPreferencesViewController::show(const std::optional<std::string>& logs) {
  if (!logs) {
    if (loggerView_) loggerView_->setHidden(true);
    return;
  }
  if (!loggerView_) return;
  // The existing runs are taken over and one more is put at the end, so the text set below holds
  // the old log followed by the new part.
  auto text = loggerView_->attributedString();
  appkit::AttributedString::Run run;
  run.text = *logs;
  run.color = prefstyle::muted;
  text.runs.push_back(std::move(run));
  loggerView_->setAttributedString(std::move(text));
  // Keeps the same text in plain form for saving. It has no value until the first text arrives,
  // which is how saveLogs() knows that there is something to write.
  logs_ = logs_.value_or("") + *logs;
  loggerView_->setHidden(false);
}

// Without a version the whole field is hidden, whatever the build date; without a build date only
// that part is left out.
void LogsPreferencesViewController::setVersion(const std::optional<std::string>& version,
                                               const std::optional<std::string>& buildDate) {
  if (!versionField_) return;
  if (!version) {
    versionField_->setHidden(true);
    return;
  }
  versionField_->setStringValue(*version + (buildDate ? ", build date: " + *buildDate : std::string()));
  versionField_->setHidden(false);
}

void LogsPreferencesViewController::hyperlinkTextFieldClicked(HyperlinkTextField&) { output_->openSupport(); }

// Writes the log under the first free name and returns the path used, which may differ from the
// one asked for. If "log.txt" and "log 2.txt" exist, the third round writes "log 3.txt". Numbering
// starts from the given name, so a taken "log 2.txt" leads to "log 2 2.txt".
std::optional<std::filesystem::path> LogsPreferencesViewController::writeLogs(const std::filesystem::path& file) const {
  for (int number = 1; number <= mostNumberedNames; ++number) {
    const auto candidate = numbered(file, number);
    // The write itself reports a taken name, so no separate check can go stale between looking and
    // writing. Mode 0600 lets only the file's owner read and write it.
    switch (system::writeNewFileAtomically(candidate, logs_.value_or(""), 0600)) {
      case system::NewFileWrite::written: return candidate;
      case system::NewFileWrite::exists: continue;
      // Only a taken name is worth another round; any other failure ends the search at once.
      case system::NewFileWrite::failed: return std::nullopt;
    }
  }
  // Reached when every numbered name is taken; the caller shows it as a failed save.
  return std::nullopt;
}

// Proposes a folder and a free name, and leaves the writing to the chooser's answer. Without a
// chooser the button does nothing.
void LogsPreferencesViewController::saveLogs() {
  if (!services_.chooseSaveLocation) return;
  // A notice of an earlier save would read as this one's.
  if (alert_) alert_->setHidden(true);
  // The desktop's documents folder, made when the person has none yet.
  const auto documents = system::userDirectory(system::UserDirectory::documents);
  if (!documents) {
    showSaveOutcome(std::nullopt);
    return;
  }
  // Propose a name no earlier save has taken; should one appear meanwhile,
  // the write moves on to the next.
  std::string name = std::string(savedName) + savedExtension;
  for (int number = 1; number <= mostNumberedNames; ++number) {
    const auto candidate = numbered(*documents / name, number);
    std::error_code error;
    // symlink_status() does not follow links, so a link whose target is gone still counts as a
    // taken name. If the status cannot be read, the name counts as free, and any trouble shows up
    // at the write.
    if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, error))) {
      // The folder goes to the chooser separately, so only the file name is kept. If no name is
      // free, the unnumbered one is proposed.
      name = candidate.filename().string();
      break;
    }
  }
  // The answer may come after the pane has closed, so the callback must not keep it alive or count
  // on it.
  std::weak_ptr<LogsPreferencesViewController> weak = sharedAs<LogsPreferencesViewController>();
  services_.chooseSaveLocation(*documents, name, [weak](std::optional<std::filesystem::path> file) {
    auto self = weak.lock();
    // No chosen file, or no log text received yet, ends the save without a notice.
    if (!self || !file || !self->logs_) return;
    // The chooser may answer a file that appeared meanwhile, and the log
    // then goes beside it: the notice names the file it went to.
    self->showSaveOutcome(self->writeLogs(*file));
  });
}

// The controller keeps the presenter alive, and the presenter the interactor. Both links back are
// weak and are set last, once their targets exist; until then viewLoaded() returns early and
// fetched records go nowhere.
std::shared_ptr<LogsPreferencesViewController> LogsPreferencesModuleBuilder::build(const PreferencesServices& services,
                                                                                   std::string launch) {
  auto interactor = LogsPreferencesInteractor::make(services.store, std::move(launch));
  auto presenter =
      std::make_shared<LogsPreferencesPresenter>(interactor, services.sites.supportSite, services.navigator);
  auto controller = appkit::make<LogsPreferencesViewController>(presenter, services);
  interactor->setOutput(presenter);
  presenter->setViewInput(controller);
  return controller;
}

}  // namespace vessora
