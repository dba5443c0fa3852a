#pragma once

#include <functional>
#include <optional>

#include "platform/appkit/application.h"
#include "platform/appkit/event.h"

namespace vessora {

// An application event monitor that can be started and stopped, and stops
// itself when released.
class EventMonitor {
 public:
  enum class MonitorType { global, local };
  using GlobalHandler = std::function<void(const appkit::Event&)>;
  using LocalHandler = std::function<std::optional<appkit::Event>(const appkit::Event&)>;

  EventMonitor(MonitorType type, appkit::EventMask mask, GlobalHandler globalHandler, LocalHandler localHandler)
      : mask_(mask), type_(type), globalHandler_(std::move(globalHandler)), localHandler_(std::move(localHandler)) {}
  ~EventMonitor() { stop(); }
  EventMonitor(const EventMonitor&) = delete;
  EventMonitor& operator=(const EventMonitor&) = delete;

  // Call once between stops; without the matching handler nothing starts.
  void start();
  void stop();
  bool isRunning() const { return monitor_.has_value(); }

 private:
  std::optional<appkit::Application::MonitorToken> monitor_;
  appkit::EventMask mask_;
  MonitorType type_;
  GlobalHandler globalHandler_;
  LocalHandler localHandler_;
};

}  // namespace vessora
