#include "platform/system/session_bus_name.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/base/descriptor.h"
#include "platform/dispatch/queue.h"

namespace vessora::system {
namespace {

// The interface desktops call on an application whose entry says it is
// started over the bus: links come in through it, never as arguments.
constexpr const char* kInterface = "org.freedesktop.Application";
constexpr const char* kOpen = "Open";
constexpr const char* kActivate = "Activate";
constexpr const char* kActivateAction = "ActivateAction";
// Enough for any link a desktop hands over; a peer cannot make the owner
// hold more.
constexpr std::size_t kMaximumURLs = 64;

// Word characters joined by dots, at least two elements: what the bus takes
// as a well-known name and what maps onto an object path.
bool isValidName(const std::string& name) {
  if (name.empty() || name.size() > 255 || name.front() == '.' || name.back() == '.' ||
      name.find("..") != std::string::npos || name.find('.') == std::string::npos) {
    return false;
  }
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; });
}

std::string objectPath(const std::string& name) {
  std::string path = "/" + name;
  std::replace(path.begin(), path.end(), '.', '/');
  return path;
}

struct BusDeleter {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusDeleter>;

// Null without a session bus.
Bus openBus() {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return nullptr;
  return Bus(bus);
}

}  // namespace

std::string describe(SessionBusNameError error) {
  switch (error) {
    case SessionBusNameError::noSessionBus: return "no D-Bus session bus";
    case SessionBusNameError::ownedElsewhere: return "another process owns the bus name";
    case SessionBusNameError::noOwner: return "nobody owns the bus name";
    case SessionBusNameError::invalidName: return "not a bus name";
    case SessionBusNameError::busFailure: return "the session bus refused the request";
  }
  return "session bus name error";
}

// sd-bus is not thread-safe: the bus is touched only by `reader` once the
// name is claimed, and the handlers are moved to the main queue.
struct SessionBusName::State {
  Bus bus;
  Handlers handlers;
  sd_bus_slot* slot = nullptr;
  Descriptor wake;
  std::atomic<bool> stopping = false;
  std::thread reader;

  ~State() {
    if (slot) sd_bus_slot_unref(slot);
  }

  static int open(sd_bus_message* message, void* userData, sd_bus_error*) {
    auto* state = static_cast<State*>(userData);
    // sd-bus refused any other signature; the platform data that follows
    // the links (a start-up token) is left unread, as nothing here shows
    // start-up feedback.
    char** strv = nullptr;
    if (sd_bus_message_read_strv(message, &strv) < 0) {
      return sd_bus_reply_method_errorf(message, SD_BUS_ERROR_INVALID_ARGS, "expected a list of texts");
    }
    std::vector<std::string> urls;
    for (char** entry = strv; entry && *entry; ++entry) {
      if (urls.size() < kMaximumURLs) urls.emplace_back(*entry);
      free(*entry);  // NOLINT: sd-bus hands out malloc'd memory
    }
    free(strv);  // NOLINT
    if (state->handlers.openURLs) {
      dispatch::Queue::main().async([handler = state->handlers.openURLs, urls = std::move(urls)] { handler(urls); });
    }
    return sd_bus_reply_method_return(message, nullptr);
  }

  static int activate(sd_bus_message* message, void* userData, sd_bus_error*) {
    auto* state = static_cast<State*>(userData);
    if (state->handlers.reopen) dispatch::Queue::main().async(state->handlers.reopen);
    return sd_bus_reply_method_return(message, nullptr);
  }

  // The entry declares no actions.
  static int activateAction(sd_bus_message* message, void*, sd_bus_error*) {
    return sd_bus_reply_method_errorf(message, SD_BUS_ERROR_NOT_SUPPORTED, "no actions");
  }

  void read() {
    while (!stopping) {
      while (sd_bus_process(bus.get(), nullptr) > 0) {
      }
      const int events = sd_bus_get_events(bus.get());
      if (events < 0) return;
      pollfd fds[2] = {{sd_bus_get_fd(bus.get()), static_cast<short>(events), 0}, {wake.get(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    }
  }
};

namespace {

const sd_bus_vtable kVTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD(kActivate, "a{sv}", "", &SessionBusName::State::activate, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD(kOpen, "asa{sv}", "", &SessionBusName::State::open, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD(kActivateAction, "sava{sv}", "", &SessionBusName::State::activateAction,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

}  // namespace

Result<std::shared_ptr<SessionBusName>> SessionBusName::claim(const std::string& name, Handlers handlers) {
  if (!isValidName(name)) return SessionBusNameError::invalidName;
  auto state = std::make_shared<State>();
  state->bus = openBus();
  if (!state->bus) return SessionBusNameError::noSessionBus;
  state->handlers = std::move(handlers);
  // The object is there before the name is, so no caller finds the name
  // without it.
  const auto path = objectPath(name);
  if (sd_bus_add_object_vtable(state->bus.get(), &state->slot, path.c_str(), kInterface, kVTable, state.get()) < 0) {
    return SessionBusNameError::busFailure;
  }
  const int requested = sd_bus_request_name(state->bus.get(), name.c_str(), 0);
  if (requested == -EEXIST) return SessionBusNameError::ownedElsewhere;
  if (requested < 0) return SessionBusNameError::busFailure;
  state->wake.reset(::eventfd(0, EFD_CLOEXEC));
  if (!state->wake.valid()) return SessionBusNameError::busFailure;
  state->reader = std::thread([raw = state.get()] { raw->read(); });
  return std::shared_ptr<SessionBusName>(new SessionBusName(std::move(state)));
}

SessionBusName::~SessionBusName() {
  state_->stopping = true;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(state_->wake.get(), &one, sizeof one);
  state_->reader.join();
}

Result<bool> SessionBusName::isOwned(const std::string& name) {
  if (!isValidName(name)) return SessionBusNameError::invalidName;
  auto bus = openBus();
  if (!bus) return SessionBusNameError::noSessionBus;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  const int called = sd_bus_call_method(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                        "org.freedesktop.DBus", "NameHasOwner", &error, &reply, "s", name.c_str());
  sd_bus_error_free(&error);
  if (called < 0) return SessionBusNameError::busFailure;
  int owned = 0;
  const int read = sd_bus_message_read(reply, "b", &owned);
  sd_bus_message_unref(reply);
  if (read < 0) return SessionBusNameError::busFailure;
  return owned != 0;
}

Result<Void> SessionBusName::forward(const std::string& name, const std::vector<std::string>& urls) {
  if (!isValidName(name)) return SessionBusNameError::invalidName;
  auto bus = openBus();
  if (!bus) return SessionBusNameError::noSessionBus;
  const auto path = objectPath(name);
  sd_bus_message* call = nullptr;
  if (sd_bus_message_new_method_call(bus.get(), &call, name.c_str(), path.c_str(), kInterface,
                                     urls.empty() ? kActivate : kOpen) < 0) {
    return SessionBusNameError::busFailure;
  }
  int appended = 0;
  if (!urls.empty()) {
    std::vector<char*> strv;
    for (const auto& url : urls) strv.push_back(const_cast<char*>(url.c_str()));
    strv.push_back(nullptr);
    appended = sd_bus_message_append_strv(call, strv.data());
  }
  // No platform data: this start has no start-up token to pass on.
  if (appended >= 0) appended = sd_bus_message_append(call, "a{sv}", 0);
  sd_bus_error error = SD_BUS_ERROR_NULL;
  const int called = appended < 0 ? appended : sd_bus_call(bus.get(), call, 0, &error, nullptr);
  const bool noOwner = sd_bus_error_has_name(&error, SD_BUS_ERROR_NAME_HAS_NO_OWNER) ||
                       sd_bus_error_has_name(&error, SD_BUS_ERROR_SERVICE_UNKNOWN);
  sd_bus_error_free(&error);
  sd_bus_message_unref(call);
  if (called < 0) return noOwner ? SessionBusNameError::noOwner : SessionBusNameError::busFailure;
  return Void{};
}

}  // namespace vessora::system
