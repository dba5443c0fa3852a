#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/logging/log_value.h"
#include "platform/appkit/window.h"
#include "platform/appkit/window_controller.h"
#include "preferences/preference_pane.h"
#include "preferences/preferences_services.h"

namespace vessora {

class BottomView;
class ImageView;
class SegmentedControl;
class Settings;
class TopView;

namespace appkit {
class TextField;
}

// What the preferences module asks of its owner.
class PreferenceOutputProtocol {
 public:
  virtual ~PreferenceOutputProtocol() = default;
  virtual void closeWindow() = 0;
};

// The settings as the closing event reports them.
LogParameters settingsExtradata(const Settings* settings);

// Follows the customer (and the session, which changes nothing here).
class PreferencesInteractor final : public std::enable_shared_from_this<PreferencesInteractor> {
  struct Private {
    explicit Private() = default;
  };

 public:
  explicit PreferencesInteractor(Private) {}
  static std::shared_ptr<PreferencesInteractor> make(const PreferencesServices& services);

  std::function<void()> sessionChanged;
  std::function<void(bool hasCustomer)> customerChanged;
};

class PreferencesViewOutput {
 public:
  virtual ~PreferencesViewOutput() = default;
  virtual void close() = 0;
};

// Closes the window on the close image and when the customer goes, logging
// the settings first.
class PreferencesPresenter final : public PreferencesViewOutput,
                                   public std::enable_shared_from_this<PreferencesPresenter> {
  struct Private {
    explicit Private() = default;
  };

 public:
  PreferencesPresenter(Private, std::shared_ptr<PreferencesInteractor> interactor,
                       std::shared_ptr<PreferenceOutputProtocol> windowOutput, UserSettings* settings,
                       EventComet* events);
  // Closing is counted in `events`, with the settings it leaves.
  static std::shared_ptr<PreferencesPresenter> make(std::shared_ptr<PreferencesInteractor> interactor,
                                                    std::shared_ptr<PreferenceOutputProtocol> windowOutput,
                                                    UserSettings* settings, EventComet* events);

  void setViewInput(std::weak_ptr<appkit::ViewController> view) { viewInput_ = std::move(view); }
  void close() override;

 private:
  std::shared_ptr<PreferenceOutputProtocol> windowOutput_;
  std::weak_ptr<appkit::ViewController> viewInput_;
  std::shared_ptr<PreferencesInteractor> interactor_;
  UserSettings* settings_;
  EventComet* events_;
};

// The window's content: its own title bar with a close image, a tab bar
// with one segment per pane, and the selected pane below.
class PreferencesViewController final : public appkit::ViewController {
 public:
  static constexpr double crossFadeDuration = 0.25;

  PreferencesViewController(std::shared_ptr<PreferencesViewOutput> output, bool animatesSwitch);

  const std::vector<PreferencePanePtr>& preferencePanes() const { return preferencePanes_; }
  void setPreferencePanes(std::vector<PreferencePanePtr> panes);
  std::optional<int> activeTabIndex() const { return activeTabIndex_; }
  const std::shared_ptr<SegmentedControl>& segmentedControl() const { return segmentedControl_; }
  const std::shared_ptr<BottomView>& controllerView() const { return controllerView_; }
  const std::shared_ptr<ImageView>& closeButton() const { return closeButton_; }
  const std::shared_ptr<appkit::TextField>& titleText() const { return titleText_; }

  // Shows the pane with that identifier; the first for an unknown one.
  void selectPane(const std::string& identifier);
  // Shows the pane at `index` while none is shown yet.
  void selectTab(int index);
  // The pane whose view is in the container, if any.
  PreferencePanePtr shownPane() const;

  void loadView() override;

 private:
  void tabSelected();
  void switchPane(int from, int to);
  void pin(const std::shared_ptr<appkit::View>& view);

  std::vector<PreferencePanePtr> preferencePanes_;
  std::optional<int> activeTabIndex_;
  std::shared_ptr<TopView> titleBarView_;
  std::shared_ptr<ImageView> closeButton_;
  std::shared_ptr<appkit::TextField> titleText_;
  std::shared_ptr<SegmentedControl> segmentedControl_;
  std::shared_ptr<BottomView> controllerView_;
  std::shared_ptr<PreferencesViewOutput> output_;
  bool animatesSwitch_;
};

// Owns the preferences window and keeps its place across openings.
class WindowController final : public appkit::WindowController, public appkit::WindowDelegate {
 public:
  static constexpr const char* frameAutosaveName = "io.vessora.preferences.FrameAutosaveName";

  WindowController(std::shared_ptr<appkit::Window> window, std::shared_ptr<PreferencesViewController> controller,
                   std::shared_ptr<system::UserDefaults> defaults);
  ~WindowController() override;

  const std::shared_ptr<PreferencesViewController>& viewController() const { return viewController_; }
  // Centres the window on its screen, then puts it where it was last left,
  // and from now on remembers where it is moved.
  void centerAndRestoreFrame();
  bool windowShouldClose(appkit::Window&) override { return true; }

 protected:
  void setUp() override;

 private:
  void saveFrame();

  std::shared_ptr<PreferencesViewController> viewController_;
  std::shared_ptr<system::UserDefaults> defaults_;
  std::shared_ptr<void> moveObserver_;
  bool restoring_ = false;
};

struct PreferenceWindowModuleBuilder {
  // The five panes and the window around them. `launch` selects the log
  // records the logs pane shows.
  static std::shared_ptr<WindowController> build(std::shared_ptr<PreferenceOutputProtocol> coordinator,
                                                 const PreferencesServices& services, const std::string& launch);
};

}  // namespace vessora
