#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "preferences/preference_options.h"
#include "preferences/preferences_services.h"
#include "preferences/rows_preference_pane.h"

namespace vessora {

class Switch;
struct SessionRecord;
namespace appkit {
class TextField;
}

enum class OptionsPreferenceRecordType { killSwitch, autoStart, autoConnect, preferredServer };

// One row of the options pane.
struct OptionsPreferenceRecord {
  std::string title;
  std::string description;
  bool enabled = true;
  bool selected = false;
  OptionsPreferenceRecordType type = OptionsPreferenceRecordType::killSwitch;
  std::optional<std::vector<PreferenceOptions>> options;

  friend bool operator==(const OptionsPreferenceRecord& a, const OptionsPreferenceRecord& b) {
    return a.title == b.title && a.description == b.description && a.enabled == b.enabled &&
           a.selected == b.selected && a.type == b.type && sameOptions(a.options, b.options);
  }
};

class OptionsPreferencesViewInput {
 public:
  virtual ~OptionsPreferencesViewInput() = default;
  virtual void setOptions(std::vector<OptionsPreferenceRecord> options) = 0;
  virtual void setSwitch(OptionsPreferenceRecordType type, bool isOn) = 0;
  virtual void setRowEnabled(bool enabled, OptionsPreferenceRecordType type) = 0;
  // Shows the line that says how the filter differs from the kill
  // switch, or hides it.
  virtual void setKillSwitchFilterLine(const std::optional<std::string>& line) = 0;
};

class OptionsPreferencesViewOutput {
 public:
  virtual ~OptionsPreferencesViewOutput() = default;
  virtual void viewLoaded() = 0;
  virtual void optionChanged(const OptionsPreferenceRecord& record, bool isOn) = 0;
  virtual void selectAutoConnectOption(int position) = 0;
};

// Stores the general options as they change, registers the login item,
// logs the kill-switch and start-at-login changes, and follows the session:
// rows work only while signed in, and signing out resets them. The kill
// switch's row shows the stored choice, and says so, as the main screen's
// row does, while the filter is not that choice.
class OptionsPreferencesPresenter final : public OptionsPreferencesViewOutput,
                                          public std::enable_shared_from_this<OptionsPreferencesPresenter> {
  struct Private {
    explicit Private() = default;
  };

 public:
  OptionsPreferencesPresenter(Private, PreferencesServices services);
  static std::shared_ptr<OptionsPreferencesPresenter> make(PreferencesServices services);

  void setViewInput(std::weak_ptr<OptionsPreferencesViewInput> view) { viewInput_ = std::move(view); }
  std::vector<OptionsPreferenceRecord> makeRecords() const;

  void viewLoaded() override;
  void optionChanged(const OptionsPreferenceRecord& record, bool isOn) override;
  void selectAutoConnectOption(int position) override;

 private:
  void subscribe();
  bool signedIn() const;
  void setKillSwitch(bool on);
  void setAutostart(bool on);
  void sessionChanged(const std::optional<SessionRecord>& record);
  void refreshEnabledState();
  bool killSwitchStored() const;
  // The kill switch's row: the stored choice, and how the filter differs.
  void showKillSwitch(bool on);

  PreferencesServices services_;
  bool enableKillSwitch_;
  std::weak_ptr<OptionsPreferencesViewInput> viewInput_;
  std::vector<AutoConnectPreferenceRecord> autoConnectOptionsArray_;
};

// The "General" pane: a switch per row and the auto-connect radio group.
class OptionsPreferencesViewController final : public RowsPreferencePane<OptionsPreferenceRecord>,
                                               public OptionsPreferencesViewInput {
 public:
  static constexpr int switchTagBase = 1000;

  explicit OptionsPreferencesViewController(std::shared_ptr<OptionsPreferencesViewOutput> output);

  const std::vector<OptionsPreferenceRecord>& options() const { return rows(); }
  // The switch of row `row`, found by its tag.
  std::shared_ptr<Switch> rowSwitch(int row) const;

  void setOptions(std::vector<OptionsPreferenceRecord> options) override;
  void setSwitch(OptionsPreferenceRecordType type, bool isOn) override;
  void setRowEnabled(bool enabled, OptionsPreferenceRecordType type) override;
  void setKillSwitchFilterLine(const std::optional<std::string>& line) override;
  // The line beside the kill switch's title while the filter is not what
  // its switch reads; none before the rows are built.
  const std::shared_ptr<appkit::TextField>& killSwitchFilterLineField() const { return killSwitchFilterLine_; }
  void optionDidChange(int index, const PreferenceOptions& option, std::optional<bool> isOn,
                       std::optional<int> selectedIndex) override;

  void viewDidLoad() override;

 protected:
  std::shared_ptr<appkit::View> makeRow(int index, const OptionsPreferenceRecord& record,
                                        const std::shared_ptr<appkit::View>& below,
                                        std::vector<appkit::ConstraintPtr>& constraints) override;

 private:
  std::shared_ptr<Switch> makeSwitch();
  std::optional<int> rowOf(OptionsPreferenceRecordType type) const;
  void setOptionViewsEnabled(int row, bool enabled);
  void checkButtonAction(appkit::Control& sender);

  std::shared_ptr<OptionsPreferencesViewOutput> output_;
  std::shared_ptr<appkit::TextField> killSwitchFilterLine_;
};

struct OptionsPreferencesModuleBuilder {
  static std::shared_ptr<OptionsPreferencesViewController> build(const PreferencesServices& services);
};

}  // namespace vessora
