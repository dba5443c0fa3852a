/*
 * Installs one application event monitor and keeps its token, which stop() hands back to remove
 * it.
 */
#include "ui/menu/event_monitor.h"

namespace vessora {

void EventMonitor::start() {
  auto& app = appkit::Application::shared();
  if (type_ == MonitorType::local && localHandler_) {
    monitor_ = app.addLocalMonitor(mask_, localHandler_);
  } else if (type_ == MonitorType::global && globalHandler_) {
    monitor_ = app.addGlobalMonitor(mask_, globalHandler_);
  }
}

void EventMonitor::stop() {
  // Makes repeated stops harmless, including the destructor's own.
  if (!monitor_) return;
  appkit::Application::shared().removeMonitor(*monitor_);
  monitor_.reset();
}

}  // namespace vessora
