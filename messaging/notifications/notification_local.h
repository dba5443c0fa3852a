#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dispatch/clock.h"

namespace vessora {

// A notice raised on this machine for a provider message: the banner, a
// modal and the system notification read it.
struct NotificationLocal {
  enum class Kind { calendar, interval, location };

  // Account action codes the main screen reacts to; matched exactly, case
  // included.
  enum class Action { passReset, conlimit };
  static std::optional<Action> action(std::string_view code);

  std::string subject;
  dispatch::Date date;
  Kind kind = Kind::interval;
  std::vector<std::string> actions;
  std::string title;
  // Markdown.
  std::string body;
  bool isVPNActive = false;
  std::optional<std::string> loginUrlPath;
  std::uint64_t trafficTotalMb = 0;
  std::uint64_t trafficLeftMb = 0;
  std::optional<std::string> localIp;

  friend bool operator==(const NotificationLocal&, const NotificationLocal&) = default;
};

}  // namespace vessora
