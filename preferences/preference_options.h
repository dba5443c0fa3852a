#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "foundation/store/preferred_server_type.h"
#include "platform/appkit/view.h"
#include "ui/menu/menu.h"

namespace vessora::appkit {
class Control;
}

namespace vessora {

class DropButton;
class RadioButtonContainer;

// One entry of a drop-down list; `value` is what the owning pane attaches
// to it (the view never reads it).
struct PreferenceOptionsValue {
  std::string title;
  std::variant<std::monostate, std::string, int> value;
};

// The auto-connect choices of the options pane.
struct AutoConnectPreferenceRecord {
  std::string title;
  PreferredServerType type;
  friend bool operator==(const AutoConnectPreferenceRecord&, const AutoConnectPreferenceRecord&) = default;
};

// The window-style choices of the interface pane.
struct WindowDockStyle {
  enum class DockType { dock, undock };
  std::string title;
  DockType option;
  friend bool operator==(const WindowDockStyle&, const WindowDockStyle&) = default;
};

using RadioButtonOption = std::variant<AutoConnectPreferenceRecord, WindowDockStyle>;
const std::string& title(const RadioButtonOption& option);

// The widget of one subordinate choice of a preferences row.
class PreferenceOptions {
 public:
  struct Check {
    int identifier;
    bool state;
    PreferenceOptionsValue value;
  };
  struct Toggle {
    int identifier;
    bool state;
    PreferenceOptionsValue value;
  };
  struct Menu {
    int identifier;
    std::string title;
    int selectedIndex;
    std::vector<PreferenceOptionsValue> values;
  };
  struct Radio {
    std::vector<RadioButtonOption> options;
    std::string title;
    int selectedIndex;
  };
  struct Empty {};
  enum class Case { check, toggle, menu, radio, empty };

  PreferenceOptions() = default;
  PreferenceOptions(Check c) : payload_(std::move(c)) {}    // NOLINT: a case converts to its option
  PreferenceOptions(Toggle t) : payload_(std::move(t)) {}   // NOLINT
  PreferenceOptions(Menu m) : payload_(std::move(m)) {}     // NOLINT
  PreferenceOptions(Radio r) : payload_(std::move(r)) {}    // NOLINT

  Case kind() const { return static_cast<Case>(payload_.index()); }
  const Menu* menu() const { return std::get_if<Menu>(&payload_); }
  const Radio* radio() const { return std::get_if<Radio>(&payload_); }

  // Rows compare their widgets by kind only, whatever the payloads; `empty`
  // equals nothing.
  friend bool operator==(const PreferenceOptions& a, const PreferenceOptions& b) {
    return a.kind() == b.kind() && a.kind() != Case::empty;
  }

 private:
  std::variant<Check, Toggle, Menu, Radio, Empty> payload_ = Empty{};
};

// Element-wise with the kind-only equality; both absent is equal.
bool sameOptions(const std::optional<std::vector<PreferenceOptions>>& a,
                 const std::optional<std::vector<PreferenceOptions>>& b);

class PreferenceOptionsViewDelegate {
 public:
  virtual ~PreferenceOptionsViewDelegate() = default;
  // `option` is the one the view was built with, not the user's change.
  virtual void optionDidChange(int index, const PreferenceOptions& option, std::optional<bool> isOn,
                               std::optional<int> selectedIndex) = 0;
};

// Draws one option of a row, as a titled drop-down or a titled radio group,
// and tells its delegate what the user chose. Main thread only.
class PreferenceOptionsView : public appkit::View, public MenuDelegate {
 public:
  PreferenceOptionsView() = default;

  std::weak_ptr<PreferenceOptionsViewDelegate> delegate;
  // The row the view belongs to.
  int index = 0;
  PreferenceOptions option;
  // Written by the owning pane, applied by `updateEnabledState`.
  bool isEnabled = false;

  const std::shared_ptr<Menu>& myMenu() const { return myMenu_; }
  const std::shared_ptr<DropButton>& dropDownField() const { return dropDownField_; }
  const std::optional<std::vector<PreferenceOptionsValue>>& values() const { return values_; }
  const std::shared_ptr<RadioButtonContainer>& buttonsContainer() const { return buttonsContainer_; }
  bool isRadio() const { return isRadio_; }

  // An index outside `values` leaves the button without a title.
  void setupMenu(const std::string& title, int selectedIndex, std::vector<PreferenceOptionsValue> values);
  // An index outside the options turns no button on.
  void setupRadio(const std::vector<RadioButtonOption>& options, const std::string& title, int selectedIndex);
  // Buttons take `isEnabled`; a radio group also fades in or out.
  void updateEnabledState();

  void menuDidSelectItemAt(Menu& menu, int index, bool closed) override;

  static constexpr double disabledAlpha = 0.25;
  static constexpr double fadeDuration = 0.3;

 protected:
  void setUp() override;

 private:
  void menuTapped();
  void radioButtonAction(appkit::Control& sender);
  void report(std::optional<int> selectedIndex);

  std::shared_ptr<Menu> myMenu_;
  std::shared_ptr<DropButton> dropDownField_;
  std::optional<std::vector<PreferenceOptionsValue>> values_;
  std::shared_ptr<RadioButtonContainer> buttonsContainer_;
  bool isRadio_ = false;
};

// The option views of row `index`, one per option, with `delegate`; none
// for a row without options. The caller adds and places them.
std::vector<std::shared_ptr<PreferenceOptionsView>> makeOptionViews(
    int index, const std::optional<std::vector<PreferenceOptions>>& options,
    const std::weak_ptr<PreferenceOptionsViewDelegate>& delegate);

}  // namespace vessora
