/*
 * Plays a tray's watcher for tests: it claims the watcher's name on the user bus and records the
 * string each registration call carries. The constructor finishes the bus setup before starting
 * the thread, which alone uses the connection until the destructor has joined it. The record is
 * shared with the test's thread under a mutex.
 */
#pragma once

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vessora::desktop::test {

inline constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

// A tray's watcher on its own connection and thread: takes registrations.
class TestWatcher {
 public:
  TestWatcher() {
    EXPECT_GE(sd_bus_open_user(&bus_), 0);
    EXPECT_GE(sd_bus_add_object_vtable(bus_, &slot_, "/StatusNotifierWatcher", kWatcher, kVTable, this), 0);
    EXPECT_GE(sd_bus_request_name(bus_, kWatcher, 0), 0);
    thread_ = std::thread([this] {
      while (!stop_) {
        while (sd_bus_process(bus_, nullptr) > 0) {
        }
        // The timeout is in microseconds: a quiet bus lets the loop see `stop_` within about 20
        // ms, so the destructor's join stays short.
        sd_bus_wait(bus_, 20'000);
      }
    });
  }
  ~TestWatcher() {
    stop_ = true;
    thread_.join();
    sd_bus_slot_unref(slot_);
    sd_bus_flush_close_unref(bus_);
  }
  std::vector<std::string> registered() {
    std::lock_guard lock(mutex_);
    return registered_;
  }

 private:
  static int registerItem(sd_bus_message* call, void* self, sd_bus_error*) {
    const char* service = nullptr;
    if (sd_bus_message_read(call, "s", &service) < 0) return -EINVAL;
    auto* watcher = static_cast<TestWatcher*>(self);
    std::lock_guard lock(watcher->mutex_);
    // The message owns the string, so a copy is kept; repeated registrations stay, in order of
    // arrival.
    watcher->registered_.emplace_back(service);
    return sd_bus_reply_method_return(call, nullptr);
  }
  static constexpr sd_bus_vtable kVTable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", &TestWatcher::registerItem, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_VTABLE_END,
  };

  sd_bus* bus_ = nullptr;
  sd_bus_slot* slot_ = nullptr;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> registered_;
};

}  // namespace vessora::desktop::test
