/*
 * Sends notices to the desktop from one worker thread and picks the centre the program uses. add()
 * queues a request under mutex_ and wakes run(), which takes requests out in order and hands each
 * to notify() with the lock released, so callers never wait for the desktop. notify() remembers
 * the number the desktop returns, which lets a later request with the same identifier replace that
 * notice. Once the worker runs, the bus is its alone until the destructor has joined it.
 */
#include "platform/notify/desktop_notification_center.h"

#include <systemd/sd-bus.h>

#include "platform/base/printable_text.h"
#include "platform/base/thread_annotations.h"
#include "platform/notify/recording_notification_center.h"

namespace vessora::notify {

namespace {

// A desktop that hangs must not hold the queue of later notices for long.
constexpr std::uint64_t kCallTimeoutMicroseconds = 2'000'000;

// Opens the session bus and waits for its greeting. sd-bus only starts the
// handshake at open; a connection left unused until the first notice would
// still be unauthenticated when the bus's deadline for that (four minutes by
// default) closes it, and every later notice would be lost.
sd_bus* openGreetedBus() {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return nullptr;
  const char* name = nullptr;
  // The unique name arrives in the bus's answer to the greeting, so asking for it blocks until the
  // handshake is done or has failed.
  if (sd_bus_get_unique_name(bus, &name) < 0) {
    sd_bus_flush_close_unref(bus);
    return nullptr;
  }
  sd_bus_set_method_call_timeout(bus, kCallTimeoutMicroseconds);
  return bus;
}

}  // namespace

std::shared_ptr<DesktopNotificationCenter> DesktopNotificationCenter::connect() {
  sd_bus* bus = openGreetedBus();
  if (!bus) return nullptr;
  return std::shared_ptr<DesktopNotificationCenter>(new DesktopNotificationCenter(bus));
}

// worker_ is the last member declared, so the mutex, the queue and shownIds_ exist before run()
// starts.
DesktopNotificationCenter::DesktopNotificationCenter(sd_bus* bus) : bus_(bus), worker_([this] { run(); }) {}

DesktopNotificationCenter::~DesktopNotificationCenter() {
  {
    MutexLock lock(mutex_);
    stopping_ = true;
  }
  wake_.notifyOne();
  // run() may still be inside a call on the bus, so the bus can be closed only after the join.
  worker_.join();
  sd_bus_flush_close_unref(bus_);
}

void DesktopNotificationCenter::add(const UserNotificationRequest& request) {
  {
    MutexLock lock(mutex_);
    pending_.push_back(request);
  }
  wake_.notifyOne();
}

void DesktopNotificationCenter::run() {
  for (;;) {
    UserNotificationRequest request;
    {
      MutexLock lock(mutex_);
      wake_.wait(mutex_, [this]() VESSORA_REQUIRES(mutex_) { return stopping_ || !pending_.empty(); });
      // Stopping wins over waiting requests: what is still in pending_ is not sent.
      if (stopping_) return;
      request = std::move(pending_.front());
      pending_.pop_front();
    }
    notify(request);
  }
}

void DesktopNotificationCenter::notify(const UserNotificationRequest& request) {
  const auto known = shownIds_.find(request.identifier);
  // Number 0 asks the service for a new notice instead of a replacement.
  const std::uint32_t replaces = known == shownIds_.end() ? 0 : known->second;
  const std::string body = markupEscaped(request.body);
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int status = 0;
  // The integers before the hint are array lengths: no actions, then one hint given as key,
  // variant type and value. The final -1 leaves the display time to the desktop.
  if (request.defaultSound) {
    status = sd_bus_call_method(bus_, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                "org.freedesktop.Notifications", "Notify", &error, &reply, "susssasa{sv}i",
                                applicationName, replaces, "", request.title.c_str(), body.c_str(), 0, 1,
                                "sound-name", "s", "message-new-instant", -1);
  } else {
    status = sd_bus_call_method(bus_, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                "org.freedesktop.Notifications", "Notify", &error, &reply, "susssasa{sv}i",
                                applicationName, replaces, "", request.title.c_str(), body.c_str(), 0, 0, -1);
  }
  std::uint32_t id = 0;
  // After a failed call the earlier number stays, so the next request still names the last notice
  // the desktop confirmed.
  if (status >= 0 && sd_bus_message_read(reply, "u", &id) >= 0) shownIds_[request.identifier] = id;
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
}

std::shared_ptr<UserNotificationCenter> currentNotificationCenter() {
  // Chosen once, on the first call; a session bus that appears later is not picked up.
  static const std::shared_ptr<UserNotificationCenter> center = []() -> std::shared_ptr<UserNotificationCenter> {
    if (auto desktop = DesktopNotificationCenter::connect()) return desktop;
    return std::make_shared<RecordingNotificationCenter>();
  }();
  return center;
}

}  // namespace vessora::notify
