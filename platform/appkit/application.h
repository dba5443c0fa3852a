#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/event.h"
#include "platform/appkit/responder.h"

namespace vessora::appkit {

class Menu;
class Window;

enum class TerminateReply { cancel, now, later };
enum class ActivationPolicy { regular, accessory, prohibited };

// What the application tells its delegate. Every member has a default, so
// a delegate overrides only what it needs.
class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;
  virtual void applicationWillFinishLaunching() {}
  virtual void applicationDidFinishLaunching() {}
  virtual TerminateReply applicationShouldTerminate() { return TerminateReply::now; }
  virtual void applicationWillTerminate() {}
  virtual bool applicationShouldHandleReopen(bool /*hasVisibleWindows*/) { return true; }
  virtual void applicationOpenURLs(const std::vector<std::string>& /*urls*/) {}
  virtual void applicationDidBecomeActive() {}
  virtual void applicationWillResignActive() {}
  virtual void applicationDidResignActive() {}
  // A delegate that is also a responder takes part in the action chain.
  virtual std::shared_ptr<Responder> delegateResponder() { return nullptr; }
};

// The application object: the window list, key and main windows, the
// event entry point with local monitors, target/action, activation, the
// main menu and termination. One per process (`shared`); tests make a fresh
// one with `resetShared`. Main thread only.
class Application : public Responder {
 public:
  static constexpr const char* didBecomeActiveNotification = "ApplicationDidBecomeActiveNotification";
  static constexpr const char* didResignActiveNotification = "ApplicationDidResignActiveNotification";
  static constexpr const char* willTerminateNotification = "ApplicationWillTerminateNotification";

  static Application& shared();
  // Replaces the shared application with a fresh one (tests).
  static void resetShared();

  std::shared_ptr<ApplicationDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<ApplicationDelegate> delegate) { delegate_ = std::move(delegate); }

  // Launching and running. `finishLaunching` tells the delegate; `run` does
  // that and then runs the main run loop until termination.
  void finishLaunching();
  void run();
  bool isRunning() const { return running_; }

  // Asks the delegate; "now" terminates at once, "later" waits for
  // `replyToApplicationShouldTerminate`, "cancel" drops the request.
  void terminate(const std::shared_ptr<Object>& sender = nullptr);
  void replyToApplicationShouldTerminate(bool shouldTerminate);
  bool isTerminated() const { return terminated_; }
  bool isAwaitingTerminationReply() const { return awaitingReply_; }
  // What termination does after telling everyone; stops the run loop unless
  // replaced (tests replace it).
  void setTerminationHandler(std::function<void()> handler) { terminationHandler_ = std::move(handler); }

  // Activation.
  bool isActive() const { return active_; }
  void activate(bool ignoringOtherApps = true);
  void deactivate();
  void hide(const std::shared_ptr<Object>& sender = nullptr);
  bool isHidden() const { return hidden_; }
  // A reopen request (the Dock icon clicked again).
  void reopen();
  void openURLs(const std::vector<std::string>& urls);
  ActivationPolicy activationPolicy() const { return policy_; }
  void setActivationPolicy(ActivationPolicy policy) { policy_ = policy; }

  // Windows: shown windows front to back.
  const std::vector<std::shared_ptr<Window>>& orderedWindows() const { return ordered_; }
  std::shared_ptr<Window> keyWindow() const;
  std::shared_ptr<Window> mainWindow() const;

  std::shared_ptr<Menu> mainMenu() const { return mainMenu_; }
  void setMainMenu(std::shared_ptr<Menu> menu) { mainMenu_ = std::move(menu); }

  // Events.
  void sendEvent(const Event& event);
  const Event* currentEvent() const { return currentEvent_; }
  using MonitorHandler = std::function<std::optional<Event>(const Event&)>;
  using MonitorToken = std::uint64_t;
  // Local monitors see every matching event before it is dispatched; the
  // handler's result is dispatched instead (nothing swallows the event).
  MonitorToken addLocalMonitor(EventMask mask, MonitorHandler handler);
  // Global monitors see copies of the events other applications receive,
  // and cannot change them; they never see this application's own events.
  using GlobalMonitorHandler = std::function<void(const Event&)>;
  MonitorToken addGlobalMonitor(EventMask mask, GlobalMonitorHandler handler);
  // Removes a local or a global monitor.
  void removeMonitor(MonitorToken token);
  // What tests use to stand for an event another application received
  // (a click elsewhere on the screen).
  void sendEventToOtherApplication(const Event& event);
  Cursor currentCursor() const { return cursor_; }

  // Target/action. With a target, only that target is tried; without one,
  // the responder chain (see responder.h). True when someone handled it.
  bool sendAction(std::string_view action, const std::shared_ptr<Responder>& target,
                  const std::shared_ptr<Object>& sender);
  // The responder that would receive `action` sent without a target.
  std::shared_ptr<Responder> targetForAction(std::string_view action) const;

  Application();

 private:
  friend class Window;
  void windowOrderedFront(const std::shared_ptr<Window>& window);
  void windowOrderedOut(const std::shared_ptr<Window>& window);
  void setKeyWindow(const std::shared_ptr<Window>& window);
  void setMainWindow(const std::shared_ptr<Window>& window);
  void reassignKeyAndMain(const Window& leaving);
  void finishTermination();
  void setCursor(Cursor cursor) { cursor_ = cursor; }

  std::weak_ptr<ApplicationDelegate> delegate_;
  bool running_ = false;
  bool launched_ = false;
  bool terminated_ = false;
  bool awaitingReply_ = false;
  std::function<void()> terminationHandler_;
  bool active_ = true;
  bool hidden_ = false;
  ActivationPolicy policy_ = ActivationPolicy::regular;
  std::vector<std::shared_ptr<Window>> ordered_;
  std::weak_ptr<Window> keyWindow_;
  std::weak_ptr<Window> mainWindow_;
  std::shared_ptr<Menu> mainMenu_;
  const Event* currentEvent_ = nullptr;
  struct Monitor {
    MonitorToken token;
    EventMask mask;
    MonitorHandler handler;
  };
  std::vector<Monitor> monitors_;
  struct GlobalMonitor {
    MonitorToken token;
    EventMask mask;
    GlobalMonitorHandler handler;
  };
  std::vector<GlobalMonitor> globalMonitors_;
  MonitorToken nextToken_ = 1;
  Cursor cursor_ = Cursor::arrow;
};

}  // namespace vessora::appkit
