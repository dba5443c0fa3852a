/*
 * Declares the protocol settings pane as a view, a presenter and a builder that returns the view
 * controller. The view controller passes loading, row choices and menu choices on through
 * ProtocolPreferencesViewOutput, and the presenter answers through ProtocolPreferencesViewInput
 * with records, the chosen row and the enabled state. The controller holds its output strongly
 * while the presenter holds the view weakly, so the two do not keep each other alive.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/store/vpn_type.h"
#include "preferences/preference_options.h"
#include "preferences/preferences_services.h"
#include "preferences/rows_preference_pane.h"

namespace vessora {

class RadioButton;
class RadioButtonContainer;
class Session;

// One protocol row of the protocol pane.
struct ProtocolPreferenceRecord {
  std::string title;
  std::string description;
  bool enabled = true;
  VPNType type = VPNType::automatic;
  // Menus offered under this row; empty for a row that has none.
  std::optional<std::vector<PreferenceOptions>> options;

  // A field added to the record has to be added here too, or two records that differ only in it
  // compare equal.
  friend bool operator==(const ProtocolPreferenceRecord& a, const ProtocolPreferenceRecord& b) {
    return a.title == b.title && a.description == b.description && a.enabled == b.enabled && a.type == b.type &&
           sameOptions(a.options, b.options);
  }
};

inline constexpr int transportOptionId = 2000;
inline constexpr int portOptionId = 2200;
// A menu choice is reported by its position, so the order of these lists decides what gets stored:
// transport entry 0 stores UDP, port entry 1 stores 443.
const std::vector<PreferenceOptionsValue>& transportValues();
const std::vector<PreferenceOptionsValue>& portValues();

class ProtocolPreferencesViewInput {
 public:
  virtual ~ProtocolPreferencesViewInput() = default;
  virtual void setProtocols(std::vector<ProtocolPreferenceRecord> protocols) = 0;
  virtual void select(const ProtocolPreferenceRecord& record) = 0;
  // The switch for the whole pane. A row whose record has `enabled` false stays off even when this
  // turns the pane on.
  virtual void setEnabled(bool enabled) = 0;
};

class ProtocolPreferencesViewOutput {
 public:
  virtual ~ProtocolPreferencesViewOutput() = default;
  virtual void viewDidLoad() = 0;
  virtual void didSelect(const ProtocolPreferenceRecord& record) = 0;
  virtual void optionChanged(const ProtocolPreferenceRecord& record, const PreferenceOptions& option,
                             std::optional<int> selectedIndex) = 0;
};

// Stores the protocol, transport and port the user picks, only while signed
// in, and lets the pane work only while signed in and disconnected.
class ProtocolPreferencesPresenter final : public ProtocolPreferencesViewOutput,
                                           public std::enable_shared_from_this<ProtocolPreferencesPresenter> {
  // Keeps construction to `make`: the constructor is public, but outside code cannot name this
  // type, and the explicit constructor rules out passing `{}`. Each presenter is thus meant to
  // live in a shared_ptr, as enable_shared_from_this requires.
  struct Private {
    explicit Private() = default;
  };

 public:
  ProtocolPreferencesPresenter(Private, PreferencesServices services) : services_(std::move(services)) {}
  static std::shared_ptr<ProtocolPreferencesPresenter> make(PreferencesServices services);

  void setViewInput(std::weak_ptr<ProtocolPreferencesViewInput> view) { viewInput_ = std::move(view); }
  std::vector<ProtocolPreferenceRecord> makeRecords() const;
  PreferenceOptions makeOption(int id) const;
  // Enables the view by the session and the connection; signed out, the
  // type goes back to automatic.
  void applySessionState(ProtocolPreferencesViewInput& view);

  void viewDidLoad() override;
  void didSelect(const ProtocolPreferenceRecord& record) override;
  void optionChanged(const ProtocolPreferenceRecord& record, const PreferenceOptions& option,
                     std::optional<int> selectedIndex) override;

 private:
  void subscribe();
  bool signedIn() const;
  void resetToAutomatic(ProtocolPreferencesViewInput& view);
  std::string storedTransport() const;
  std::int16_t storedPort() const;

  // Settings and logger are handed over in here by address, so they must outlive the presenter.
  PreferencesServices services_;
  std::weak_ptr<ProtocolPreferencesViewInput> viewInput_;
};

// The "Protocol" pane: a radio button per protocol, the OpenVPN transport
// and port menus under the OpenVPN row.
class ProtocolPreferencesViewController final : public RowsPreferencePane<ProtocolPreferenceRecord>,
                                                public ProtocolPreferencesViewInput {
 public:
  // With this base `rowTagged` turns tag 1002 into row 2, and gives null for 999 or for a tag past
  // the last row.
  static constexpr int radioTagBase = 1000;

  explicit ProtocolPreferencesViewController(std::shared_ptr<ProtocolPreferencesViewOutput> output);

  const std::vector<ProtocolPreferenceRecord>& protocols() const { return rows(); }
  std::shared_ptr<RadioButton> rowButton(int row) const;

  void setProtocols(std::vector<ProtocolPreferenceRecord> protocols) override;
  void select(const ProtocolPreferenceRecord& record) override;
  void setEnabled(bool enabled) override;
  // `index` is the row that owns the menu, and `selectedIndex` the entry within that menu.
  void optionDidChange(int index, const PreferenceOptions& option, std::optional<bool> isOn,
                       std::optional<int> selectedIndex) override;

  void viewDidLoad() override;

 protected:
  void setUp() override;
  std::shared_ptr<appkit::View> makeRow(int index, const ProtocolPreferenceRecord& record,
                                        const std::shared_ptr<appkit::View>& below,
                                        std::vector<appkit::ConstraintPtr>& constraints) override;

 private:
  // Menus are disabled while a row other than their own is chosen.
  void updateOptionViews(const ProtocolPreferenceRecord& selected);
  void radioButtonAction(appkit::Control& sender);

  std::shared_ptr<ProtocolPreferencesViewOutput> output_;
  std::shared_ptr<RadioButtonContainer> buttonsContainer_;
};

struct ProtocolPreferencesModuleBuilder {
  static std::shared_ptr<ProtocolPreferencesViewController> build(const PreferencesServices& services);
};

}  // namespace vessora
