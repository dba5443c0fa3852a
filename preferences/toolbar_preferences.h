#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/view.h"
#include "platform/appkit/window.h"
#include "platform/appkit/window_controller.h"
#include "preferences/preference_pane.h"

namespace vessora::appkit {
class MenuItem;
}

namespace vessora {

class SegmentedControl;

// The item identifier that stands for a stretchable gap between items.
inline constexpr const char* flexibleSpaceItemIdentifier = "NSToolbarFlexibleSpaceItem";

// The strip of items at the top of the container window, laid out in the
// order of its identifiers; flexible spaces share what is left over.
class PreferencesToolbar final : public appkit::View {
 public:
  static constexpr double height = 56;

  void setItems(std::vector<std::string> identifiers, std::vector<std::shared_ptr<appkit::View>> views);
  const std::vector<std::string>& itemIdentifiers() const { return identifiers_; }
  // The view of an item; null for a flexible space or an unknown one.
  std::shared_ptr<appkit::View> itemView(const std::string& identifier) const;
  const std::optional<std::string>& selectedItemIdentifier() const { return selected_; }
  void setSelectedItemIdentifier(std::optional<std::string> identifier);

  void layout() override;

 private:
  std::vector<std::string> identifiers_;
  std::vector<std::shared_ptr<appkit::View>> views_;
  std::optional<std::string> selected_;
};

class PreferencesStyleControllerOutput {
 public:
  virtual ~PreferencesStyleControllerOutput() = default;
  virtual void activateTab(const std::string& identifier, bool animated) = 0;
  virtual void activateTab(int index, bool animated) = 0;
};

// How the container offers its panes.
class PreferencesStyleControllerInput {
 public:
  virtual ~PreferencesStyleControllerInput() = default;
  virtual bool isKeepingWindowCentered() const = 0;
  virtual std::vector<std::string> toolbarItemIdentifiers() const = 0;
  virtual std::shared_ptr<appkit::View> toolbarItem(const std::string& preferenceIdentifier) = 0;
  virtual void selectTab(int index) = 0;
};

// One item per pane, labelled with the pane's title and icon.
class ToolbarItemStyleViewController final : public appkit::Responder, public PreferencesStyleControllerInput {
 public:
  ToolbarItemStyleViewController(std::shared_ptr<PreferencesToolbar> toolbar, std::vector<PreferencePanePtr> panes,
                                 std::weak_ptr<PreferencesStyleControllerOutput> output, bool centered);

  bool isKeepingWindowCentered() const override { return centered_; }
  std::vector<std::string> toolbarItemIdentifiers() const override;
  std::shared_ptr<appkit::View> toolbarItem(const std::string& preferenceIdentifier) override;
  void selectTab(int index) override;

 private:
  std::shared_ptr<PreferencesToolbar> toolbar_;
  std::vector<PreferencePanePtr> panes_;
  std::weak_ptr<PreferencesStyleControllerOutput> output_;
  bool centered_;
};

// One segmented control in the toolbar, a segment per pane.
class SegmentedControlStyleViewController final : public appkit::Responder, public PreferencesStyleControllerInput {
 public:
  static constexpr const char* itemIdentifier = "toolbarSegmentedControlItem";
  // What a pane's menu item sends to this controller.
  static constexpr const char* menuAction = "segmentedControlMenuAction:";

  // A pane's part of the control's item group: what the toolbar calls it,
  // and the menu item it is offered as where the control is not shown
  // (the toolbar's overflow, its text-only mode); choosing that item picks
  // the pane its tag names, as its segment does.
  struct Subitem {
    std::string identifier;
    std::string label;
    std::shared_ptr<appkit::MenuItem> menuFormRepresentation;
  };

  SegmentedControlStyleViewController(std::vector<PreferencePanePtr> panes,
                                      std::weak_ptr<PreferencesStyleControllerOutput> output);

  bool isKeepingWindowCentered() const override { return true; }
  std::vector<std::string> toolbarItemIdentifiers() const override;
  std::shared_ptr<appkit::View> toolbarItem(const std::string& preferenceIdentifier) override;
  void selectTab(int index) override;
  const std::shared_ptr<SegmentedControl>& segmentedControl();
  // Made with the control's toolbar item, one per pane in pane order.
  const std::vector<Subitem>& subitems() const { return subitems_; }

 protected:
  void setUp() override;

 private:
  std::vector<PreferencePanePtr> panes_;
  std::weak_ptr<PreferencesStyleControllerOutput> output_;
  std::shared_ptr<SegmentedControl> segmentedControl_;
  std::vector<Subitem> subitems_;
};

// Shows one pane at a time and sizes the window to it.
class PreferencesTabViewController final : public appkit::ViewController, public PreferencesStyleControllerOutput {
 public:
  static constexpr double transitionDuration = 0.25;

  std::optional<int> activeTabIndex() const { return activeTabIndex_; }
  const std::vector<PreferencePanePtr>& preferencePanes() const { return preferencePanes_; }
  void setPreferencePanes(std::vector<PreferencePanePtr> panes) { preferencePanes_ = std::move(panes); }
  void setStyleController(std::shared_ptr<PreferencesStyleControllerInput> style) { styleController_ = std::move(style); }
  const std::shared_ptr<PreferencesStyleControllerInput>& styleController() const { return styleController_; }
  bool isAnimated = true;
  // Older systems switch panes at once.
  bool modernSystem = true;

  std::string windowTitle(int tab);
  void activateTab(const std::string& identifier, bool animated) override;
  void activateTab(int index, bool animated) override;

  void loadView() override;

 private:
  void setActiveTabIndex(int index);
  void displayTab(int index);
  void transitionToTab(int index, bool animated);
  void fitWindow(int index, bool animated);
  void pin(const std::shared_ptr<appkit::View>& paneView);

  std::optional<int> activeTabIndex_;
  std::vector<PreferencePanePtr> preferencePanes_;
  std::shared_ptr<PreferencesStyleControllerInput> styleController_;
  std::vector<appkit::ConstraintPtr> activeChildViewConstraints_;
};

// A generic host for the same panes: a titled window with the panes offered
// in its toolbar, as items or as a segmented control. Command-W closes it.
class PreferencesWindowController final : public appkit::WindowController {
 public:
  enum class Style { toolbarItems, segmentedControl };

  static std::shared_ptr<PreferencesWindowController> make(std::vector<PreferencePanePtr> panes, Style style,
                                                           bool animated);
  explicit PreferencesWindowController(std::shared_ptr<appkit::Window> window) : appkit::WindowController(std::move(window)) {}

  const std::shared_ptr<PreferencesTabViewController>& tabViewController() const { return tabViewController_; }
  const std::shared_ptr<PreferencesToolbar>& toolbar() const { return toolbar_; }
  // A single pane needs no toolbar.
  bool hidesToolbarForSingleItem = true;
  // Command-W closes the window; true when the key was handled.
  bool handleKey(const appkit::Event& event);

 private:
  std::shared_ptr<PreferencesTabViewController> tabViewController_;
  std::shared_ptr<PreferencesToolbar> toolbar_;
};

}  // namespace vessora
