/*
 * Keeps the application's state: its front-to-back window list, the key and main windows,
 * activation, event monitors and termination. An event passes the local monitors first, then key
 * equivalents if Command is held, then its own window. Actions without a target search the key
 * window, the main window, the application and its delegate in turn. State is mostly changed
 * before delegates and observers are called, so what they read back is already current. Loops that
 * call out to handlers or windows walk copies, since those calls may change the lists.
 */
#include "platform/appkit/application.h"

#include <algorithm>

#include "platform/appkit/menu.h"
#include "platform/appkit/window.h"
#include "platform/appkit/window_controller.h"
#include "platform/dispatch/main_run_loop.h"
#include "platform/dispatch/notification_center.h"
#include "platform/dispatch/thread_check.h"

namespace vessora::appkit {

namespace {
std::shared_ptr<Application>& sharedSlot() {
  static std::shared_ptr<Application> app;
  return app;
}
}  // namespace

Application::Application() : terminationHandler_([] { dispatch::MainRunLoop::stop(); }) {}

Application& Application::shared() {
  auto& slot = sharedSlot();
  if (!slot) slot = make<Application>();
  return *slot;
}

// The new application is in place before the old window list is cleared, so a window destroyed by
// the clearing that asks for the shared application gets the new one.
void Application::resetShared() {
  VESSORA_ASSERT_MAIN_QUEUE();
  auto old = std::move(sharedSlot());
  sharedSlot() = make<Application>();
  // Windows of the old application must not outlive it half-registered.
  if (old) old->ordered_.clear();
}

void Application::finishLaunching() {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (launched_) return;
  launched_ = true;
  if (auto d = delegate()) d->applicationWillFinishLaunching();
  if (auto d = delegate()) d->applicationDidFinishLaunching();
}

// Launching happens once, so a caller may call finishLaunching beforehand without telling the
// delegate twice.
void Application::run() {
  VESSORA_ASSERT_MAIN_QUEUE();
  finishLaunching();
  running_ = true;
  dispatch::MainRunLoop::run();
  running_ = false;
}

void Application::terminate(const std::shared_ptr<Object>&) {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (terminated_ || awaitingReply_) return;
  // Without a delegate nobody can object, so termination goes ahead.
  const TerminateReply reply = delegate() ? delegate()->applicationShouldTerminate() : TerminateReply::now;
  switch (reply) {
    case TerminateReply::now: finishTermination(); break;
    case TerminateReply::later: awaitingReply_ = true; break;
    case TerminateReply::cancel: break;
  }
}

void Application::replyToApplicationShouldTerminate(bool shouldTerminate) {
  VESSORA_ASSERT_MAIN_QUEUE();
  // A reply counts only while one is awaited. Answering false clears the wait, so a later
  // terminate asks the delegate again.
  if (!awaitingReply_) return;
  awaitingReply_ = false;
  if (shouldTerminate) finishTermination();
}

void Application::finishTermination() {
  // Set before anyone is told, so a terminate call made from the delegate or an observer returns
  // early. The handler runs last, after everyone has had the news.
  terminated_ = true;
  if (auto d = delegate()) d->applicationWillTerminate();
  dispatch::NotificationCenter::defaultCenter().post(willTerminateNotification, shared_from_this());
  if (terminationHandler_) terminationHandler_();
}

void Application::activate(bool) {
  VESSORA_ASSERT_MAIN_QUEUE();
  // Cleared before the early return, so a hidden mark goes away even when the application is
  // already active.
  hidden_ = false;
  if (active_) return;
  active_ = true;
  // The key window regains its status with the application.
  if (auto key = keyWindow_.lock()) key->becomeKeyWindow();
  if (auto d = delegate()) d->applicationDidBecomeActive();
  dispatch::NotificationCenter::defaultCenter().post(didBecomeActiveNotification, shared_from_this());
}

// The delegate hears of it twice: first while the application is still active, then after the key
// window has resigned. keyWindow_ keeps its value throughout, which lets activate give the same
// window its status back.
void Application::deactivate() {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (!active_) return;
  if (auto d = delegate()) d->applicationWillResignActive();
  active_ = false;
  if (auto key = keyWindow_.lock()) key->resignKeyWindow();
  if (auto d = delegate()) d->applicationDidResignActive();
  dispatch::NotificationCenter::defaultCenter().post(didResignActiveNotification, shared_from_this());
  // After the observers: what owns such a window closes it first.
  for (const auto& w : std::vector(ordered_)) {
    // Visibility is checked at this point because an earlier step of the loop may already have
    // hidden the window.
    if (w->hidesOnDeactivate() && w->isVisible()) w->orderOut();
  }
}

void Application::hide(const std::shared_ptr<Object>&) {
  VESSORA_ASSERT_MAIN_QUEUE();
  // Set apart from deactivate, which does nothing when the application is already inactive.
  hidden_ = true;
  deactivate();
}

void Application::reopen() {
  VESSORA_ASSERT_MAIN_QUEUE();
  const bool visible = std::any_of(ordered_.begin(), ordered_.end(), [](const auto& w) { return w->isVisible(); });
  if (auto d = delegate()) d->applicationShouldHandleReopen(visible);
}

void Application::openURLs(const std::vector<std::string>& urls) {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (auto d = delegate()) d->applicationOpenURLs(urls);
}

// Null while inactive, though keyWindow_ still remembers the window for the next activation.
std::shared_ptr<Window> Application::keyWindow() const { return active_ ? keyWindow_.lock() : nullptr; }
std::shared_ptr<Window> Application::mainWindow() const { return mainWindow_.lock(); }

// Erasing first keeps a window from being listed twice. With listed levels 3, 0, 0 a window of
// level 0 goes in at index 1, behind the level 3 window. If that level 3 window is its parent, the
// index becomes 0, so the child still lands in front.
void Application::windowOrderedFront(const std::shared_ptr<Window>& window) {
  ordered_.erase(std::remove(ordered_.begin(), ordered_.end(), window), ordered_.end());
  // In front of every window of the same or a lower level, and just in
  // front of its parent at least.
  auto at = std::find_if(ordered_.begin(), ordered_.end(), [&](const auto& w) { return w->level() <= window->level(); });
  if (auto parent = window->parentWindow()) {
    auto parentAt = std::find(ordered_.begin(), ordered_.end(), parent);
    if (parentAt != ordered_.end() && parentAt < at) at = parentAt;
  }
  ordered_.insert(at, window);
}

void Application::windowOrderedOut(const std::shared_ptr<Window>& window) {
  auto keep = window;  // the list may hold the last reference
  ordered_.erase(std::remove(ordered_.begin(), ordered_.end(), window), ordered_.end());
  // Done after the erase, so the leaving window cannot be chosen as its own successor.
  reassignKeyAndMain(*window);
}

// Passes on the roles the leaving window held. Both are noted before the pointers are reset, as
// the comparison would fail afterwards. The search runs front to back and each role goes to the
// first window able to take it, so key and main may end up on different windows.
void Application::reassignKeyAndMain(const Window& leaving) {
  const bool wasKey = keyWindow_.lock().get() == &leaving;
  const bool wasMain = mainWindow_.lock().get() == &leaving;
  if (wasKey) {
    keyWindow_.reset();
    const_cast<Window&>(leaving).resignKeyWindow();
  }
  if (wasMain) {
    mainWindow_.reset();
    const_cast<Window&>(leaving).resignMainWindow();
  }
  for (const auto& w : std::vector(ordered_)) {
    if (wasKey && !keyWindow_.lock() && w->canBecomeKeyWindow()) setKeyWindow(w);
    if (wasMain && !mainWindow_.lock() && w->canBecomeMainWindow()) setMainWindow(w);
  }
}

// While the application is inactive the choice is only recorded, and activate tells the window
// later. The new value is stored before either window is called, so both see it as current.
void Application::setKeyWindow(const std::shared_ptr<Window>& window) {
  auto old = keyWindow_.lock();
  if (old == window) return;
  keyWindow_ = window;
  if (old && active_) old->resignKeyWindow();
  if (window && active_) window->becomeKeyWindow();
}

// Unlike the key window, the main window gains and loses its status whether or not the application
// is active.
void Application::setMainWindow(const std::shared_ptr<Window>& window) {
  auto old = mainWindow_.lock();
  if (old == window) return;
  mainWindow_ = window;
  if (old) old->resignMainWindow();
  if (window) window->becomeMainWindow();
}

Application::MonitorToken Application::addLocalMonitor(EventMask mask, MonitorHandler handler) {
  VESSORA_ASSERT_MAIN_QUEUE();
  monitors_.push_back({nextToken_, mask, std::move(handler)});
  // Local and global monitors draw from one counter, so a token names one monitor across both
  // lists and removeMonitor can search both.
  return nextToken_++;
}

Application::MonitorToken Application::addGlobalMonitor(EventMask mask, GlobalMonitorHandler handler) {
  VESSORA_ASSERT_MAIN_QUEUE();
  globalMonitors_.push_back({nextToken_, mask, std::move(handler)});
  return nextToken_++;
}

void Application::removeMonitor(MonitorToken token) {
  VESSORA_ASSERT_MAIN_QUEUE();
  auto drop = [token](auto& list) {
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& m) { return m.token == token; }), list.end());
  };
  drop(monitors_);
  drop(globalMonitors_);
}

void Application::sendEventToOtherApplication(const Event& event) {
  // A copy: handlers add and remove monitors while they run.
  for (const GlobalMonitor& m : std::vector(globalMonitors_)) {
    if (m.mask & maskFor(event.type)) m.handler(event);
  }
}

void Application::sendEvent(const Event& original) {
  VESSORA_ASSERT_MAIN_QUEUE();
  std::optional<Event> event = original;
  // A copy: handlers add and remove monitors while they run.
  for (const Monitor& m : std::vector(monitors_)) {
    // Tested against the event as it stands now: if an earlier monitor turned it into another
    // type, later monitors are matched by the new type.
    if (!(m.mask & maskFor(event->type))) continue;
    event = m.handler(*event);
    // A swallowed event ends here, before it can activate the application or reach a window.
    if (!event) return;
  }
  // A handler may send another event while this one is being dispatched, so the outer event is put
  // back afterwards. currentEvent_ points at a local copy and is valid only during the dispatch.
  const Event* outer = currentEvent_;
  currentEvent_ = &*event;
  if (event->type == EventType::leftMouseDown || event->type == EventType::rightMouseDown) activate();
  auto window = event->windowPtr();
  bool handled = false;
  // Command keys go to the key window first, then to the main menu. If neither takes the key, it
  // reaches the event's window as an ordinary key press.
  if (event->type == EventType::keyDown && (event->modifierFlags & modifier::command)) {
    if (auto key = keyWindow()) handled = key->performKeyEquivalent(*event);
    if (!handled && mainMenu_) handled = mainMenu_->performKeyEquivalent(*event);
  }
  if (!handled && window) window->sendEvent(*event);
  currentEvent_ = outer;
}

namespace {

// A responder and everything after it in its chain.
std::shared_ptr<Responder> findInChain(std::shared_ptr<Responder> r, std::string_view action) {
  for (; r; r = r->nextResponder()) {
    if (r->respondsToAction(action)) return r;
  }
  return nullptr;
}

// Tries the first responder's chain, then the window itself, then its delegate if that is a
// responder too, then the window controller.
std::shared_ptr<Responder> findForWindow(const std::shared_ptr<Window>& w, std::string_view action) {
  if (!w) return nullptr;
  if (auto r = findInChain(w->firstResponder(), action)) return r;
  if (w->respondsToAction(action)) return w;
  if (auto d = std::dynamic_pointer_cast<Responder>(w->delegate().lock()); d && d->respondsToAction(action)) return d;
  if (auto c = w->windowController(); c && c->respondsToAction(action)) return c;
  return nullptr;
}

}  // namespace

std::shared_ptr<Responder> Application::targetForAction(std::string_view action) const {
  if (auto r = findForWindow(keyWindow(), action)) return r;
  // Skipped when both are the same window, or both null, as the search above has covered it. While
  // the application is inactive keyWindow() is null, so the main window is the first one searched.
  if (mainWindow() != keyWindow()) {
    if (auto r = findForWindow(mainWindow(), action)) return r;
  }
  auto self = std::const_pointer_cast<Application>(sharedAs<Application>());
  if (self->respondsToAction(action)) return self;
  if (auto d = delegate()) {
    if (auto r = d->delegateResponder(); r && r->respondsToAction(action)) return r;
  }
  return nullptr;
}

bool Application::sendAction(std::string_view action, const std::shared_ptr<Responder>& target,
                             const std::shared_ptr<Object>& sender) {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (action.empty()) return false;
  if (target) return target->tryToPerform(action, sender);
  auto receiver = targetForAction(action);
  return receiver && receiver->tryToPerform(action, sender);
}

}  // namespace vessora::appkit
