#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "preferences/preference_options.h"
#include "preferences/preferences_services.h"
#include "preferences/rows_preference_pane.h"

namespace vessora {

enum class InterfaceApplicationRecordType { dock };

// One row of the interface pane.
struct InterfaceApplicationRecord {
  std::string title;
  std::optional<std::string> description;
  bool enabled = true;
  std::optional<bool> selected;
  InterfaceApplicationRecordType type = InterfaceApplicationRecordType::dock;
  std::optional<std::vector<PreferenceOptions>> options;

  friend bool operator==(const InterfaceApplicationRecord& a, const InterfaceApplicationRecord& b) {
    return a.title == b.title && a.description == b.description && a.enabled == b.enabled &&
           a.selected == b.selected && a.type == b.type && sameOptions(a.options, b.options);
  }
};

// The two window styles, docked first.
const std::vector<WindowDockStyle>& windowDockStyles();

class InterfaceApplicationSettingsViewInput {
 public:
  virtual ~InterfaceApplicationSettingsViewInput() = default;
  virtual void setOptions(std::vector<InterfaceApplicationRecord> options) = 0;
  virtual void selectDockStyle(int position) = 0;
  // Whether the window-style row takes a choice.
  virtual void setDockStyleEnabled(bool enabled) = 0;
};

class InterfaceApplicationSettingsViewOutput {
 public:
  virtual ~InterfaceApplicationSettingsViewOutput() = default;
  virtual void viewLoaded() = 0;
  virtual void selectWindowStyle(int position) = 0;
};

// Stores the window style the user picks and asks the shell to move to it;
// follows style changes made elsewhere. While no tray shows the status
// item the window is free whatever style the person keeps: the row shows
// that and takes no choice until a tray comes.
class InterfaceApplicationSettingsPresenter final
    : public InterfaceApplicationSettingsViewOutput,
      public std::enable_shared_from_this<InterfaceApplicationSettingsPresenter> {
  struct Private {
    explicit Private() = default;
  };

 public:
  InterfaceApplicationSettingsPresenter(Private, PreferencesServices services) : services_(std::move(services)) {}
  static std::shared_ptr<InterfaceApplicationSettingsPresenter> make(PreferencesServices services);

  void setViewInput(std::weak_ptr<InterfaceApplicationSettingsViewInput> view) { viewInput_ = std::move(view); }
  std::vector<InterfaceApplicationRecord> makeRecords() const;

  void viewLoaded() override;
  void selectWindowStyle(int position) override;

 private:
  bool canDock() const;
  // The choice that names the style shown.
  int shownPosition(bool docked) const { return docked && canDock() ? 0 : 1; }

  PreferencesServices services_;
  std::weak_ptr<InterfaceApplicationSettingsViewInput> viewInput_;
  std::shared_ptr<void> trayWatch_;
};

// The "Application" pane: one radio group of window styles.
class InterfaceApplicationSettingsViewController final : public RowsPreferencePane<InterfaceApplicationRecord>,
                                                         public InterfaceApplicationSettingsViewInput {
 public:
  explicit InterfaceApplicationSettingsViewController(std::shared_ptr<InterfaceApplicationSettingsViewOutput> output)
      : RowsPreferencePane(pane::application), output_(std::move(output)) {}

  const std::vector<InterfaceApplicationRecord>& options() const { return rows(); }
  const std::shared_ptr<appkit::TextField>& noTrayNote() const { return noTrayNote_; }

  void setOptions(std::vector<InterfaceApplicationRecord> options) override;
  void selectDockStyle(int position) override;
  void setDockStyleEnabled(bool enabled) override;
  void optionDidChange(int index, const PreferenceOptions& option, std::optional<bool> isOn,
                       std::optional<int> selectedIndex) override;

  void viewDidLoad() override;

 protected:
  std::shared_ptr<appkit::View> makeRow(int index, const InterfaceApplicationRecord& record,
                                        const std::shared_ptr<appkit::View>& below,
                                        std::vector<appkit::ConstraintPtr>& constraints) override;

 private:
  std::shared_ptr<InterfaceApplicationSettingsViewOutput> output_;
  std::shared_ptr<appkit::TextField> dockTitle_;
  // Says why the row takes no choice.
  std::shared_ptr<appkit::TextField> noTrayNote_;
};

struct InterfaceApplicationSettingsBuilder {
  static std::shared_ptr<InterfaceApplicationSettingsViewController> build(const PreferencesServices& services);
};

}  // namespace vessora
