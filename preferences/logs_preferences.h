#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "preferences/preference_pane.h"
#include "preferences/preferences_services.h"
#include "ui/controls/text_fields/hyperlink_text_field.h"

namespace vessora::appkit {
class ScrollView;
class TextField;
class TextView;
}  // namespace vessora::appkit

namespace vessora {

class FlatButton;
class LogRecord;

class LogsPreferencesInteractorOutput {
 public:
  virtual ~LogsPreferencesInteractorOutput() = default;
  virtual void logsFetched(const std::vector<std::shared_ptr<LogRecord>>& records) = 0;
  virtual void copyToPasteboard(const std::vector<std::shared_ptr<LogRecord>>& records) = 0;
};

// Reads this launch's log records from the store and hands over those
// inserted while it lives.
class LogsPreferencesInteractor final : public std::enable_shared_from_this<LogsPreferencesInteractor> {
  struct Private {
    explicit Private() = default;
  };

 public:
  LogsPreferencesInteractor(Private, std::shared_ptr<CoreDataCoordinator> store, std::string launch)
      : store_(std::move(store)), launch_(std::move(launch)) {}
  static std::shared_ptr<LogsPreferencesInteractor> make(std::shared_ptr<CoreDataCoordinator> store,
                                                         std::string launch);

  void setOutput(std::weak_ptr<LogsPreferencesInteractorOutput> output) { output_ = std::move(output); }
  void fetchLogs();
  void fetchLogsForCopy();

 private:
  std::vector<std::shared_ptr<LogRecord>> launchRecords();

  std::shared_ptr<CoreDataCoordinator> store_;
  std::string launch_;
  std::weak_ptr<LogsPreferencesInteractorOutput> output_;
};

class LogsPreferencesViewInput {
 public:
  virtual ~LogsPreferencesViewInput() = default;
  virtual void show(const std::optional<std::string>& logs) = 0;
  virtual void setVersion(const std::optional<std::string>& version, const std::optional<std::string>& buildDate) = 0;
};

class LogsPreferencesViewOutput {
 public:
  virtual ~LogsPreferencesViewOutput() = default;
  virtual void viewLoaded() = 0;
  virtual void copyLogs() = 0;
  virtual void openSupport() = 0;
};

class LogsPreferencesPresenter final : public LogsPreferencesInteractorOutput, public LogsPreferencesViewOutput {
 public:
  // "Support" opens the home page of `supportSite`.
  // The support site opens through `navigator`.
  LogsPreferencesPresenter(std::shared_ptr<LogsPreferencesInteractor> interactor, std::string supportSite,
                           Navigator navigator)
      : interactor_(std::move(interactor)), supportSite_(std::move(supportSite)), navigator_(std::move(navigator)) {}

  void setViewInput(std::weak_ptr<LogsPreferencesViewInput> view) { viewInput_ = std::move(view); }

  void logsFetched(const std::vector<std::shared_ptr<LogRecord>>& records) override;
  void copyToPasteboard(const std::vector<std::shared_ptr<LogRecord>>& records) override;
  void viewLoaded() override;
  void copyLogs() override;
  void openSupport() override;

 private:
  std::shared_ptr<LogsPreferencesInteractor> interactor_;
  std::weak_ptr<LogsPreferencesViewInput> viewInput_;
  const std::string supportSite_;
  const Navigator navigator_;
};

// The "Support" pane: this launch's log, kept up to date, with copy and
// save, the version and a link to the support site.
class LogsPreferencesViewController final : public PreferencePane,
                                            public LogsPreferencesViewInput,
                                            public HyperlinkTextFieldDelegate {
 public:
  LogsPreferencesViewController(std::shared_ptr<LogsPreferencesViewOutput> output, PreferencesServices services);

  const std::optional<std::string>& logs() const { return logs_; }
  const std::shared_ptr<appkit::TextView>& loggerView() const { return loggerView_; }
  const std::shared_ptr<appkit::TextField>& versionField() const { return versionField_; }
  const std::shared_ptr<FlatButton>& copyLogsButton() const { return copyLogsButton_; }
  const std::shared_ptr<FlatButton>& saveLogsButton() const { return saveLogsButton_; }
  const std::shared_ptr<HyperlinkTextField>& contactSupport() const { return contactSupport_; }
  // The notice of the last save: where the log went, or that it could not
  // be saved. Hidden until a save ends either way.
  const std::shared_ptr<appkit::View>& saveAlert() const { return alert_; }
  const std::shared_ptr<appkit::TextField>& saveAlertMessage() const { return alertMessage_; }
  // The file written; empty after a failure.
  const std::shared_ptr<appkit::TextField>& saveAlertFile() const { return alertFile_; }

  void show(const std::optional<std::string>& logs) override;
  void setVersion(const std::optional<std::string>& version, const std::optional<std::string>& buildDate) override;
  void hyperlinkTextFieldClicked(HyperlinkTextField& field) override;

  // Writes the shown log to `file`, owner-only; where something (a link
  // included) is there already it stays untouched, and the log goes to the
  // next free numbered name beside it ("<name> 2.txt"). The file written,
  // or nothing when none could be.
  std::optional<std::filesystem::path> writeLogs(const std::filesystem::path& file) const;

  void loadView() override;

 private:
  void layout(const std::shared_ptr<appkit::View>& root, const std::shared_ptr<appkit::ScrollView>& scroll);
  void makeAlert(const std::shared_ptr<appkit::View>& root);
  void saveLogs();
  void showSaveOutcome(const std::optional<std::filesystem::path>& written);

  std::shared_ptr<LogsPreferencesViewOutput> output_;
  PreferencesServices services_;
  std::shared_ptr<appkit::TextView> loggerView_;
  std::shared_ptr<FlatButton> copyLogsButton_, saveLogsButton_;
  std::shared_ptr<HyperlinkTextField> contactSupport_;
  std::optional<std::string> logs_;
  std::shared_ptr<appkit::View> mainView_;
  std::shared_ptr<appkit::TextField> versionField_;
  std::shared_ptr<appkit::View> alert_;
  std::shared_ptr<appkit::TextField> alertMessage_, alertFile_;
};

struct LogsPreferencesModuleBuilder {
  // `launch` is the identifier of the records to show.
  static std::shared_ptr<LogsPreferencesViewController> build(const PreferencesServices& services,
                                                              std::string launch);
};

}  // namespace vessora
