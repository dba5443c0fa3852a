#pragma once

#include <optional>
#include <string>
#include <variant>

#include "platform/net/url.h"

namespace vessora {

// What a banner shows. Only `message` is drawn; the error's icon and the
// link's page travel along for the owner.
struct NotificationPanelMessage {
  struct Error {
    std::string message;
    std::optional<std::string> icon;
  };
  struct Info {
    std::string message;
  };
  struct Link {
    std::string message;
    std::string link;
    net::URL url;
  };
  struct None {};

  std::variant<Error, Info, Link, None> value = None{};

  static NotificationPanelMessage error(std::string message, std::optional<std::string> icon = std::nullopt) {
    return {Error{std::move(message), std::move(icon)}};
  }
  static NotificationPanelMessage info(std::string message) { return {Info{std::move(message)}}; }
  static NotificationPanelMessage link(std::string message, std::string link, net::URL url) {
    return {Link{std::move(message), std::move(link), std::move(url)}};
  }
  static NotificationPanelMessage none() { return {None{}}; }

  bool isNone() const { return std::holds_alternative<None>(value); }
  // The drawn text; empty for `none`.
  std::string text() const;
};

}  // namespace vessora
