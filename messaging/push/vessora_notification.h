#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "account/customer.h"
#include "platform/base/result.h"
#include "platform/coding/decoder.h"

namespace vessora {

// One provider message as it arrives on the user's private channel. Times
// stay text here; the notification model reads them. Fields nobody reads
// are decoded all the same, so they still decide whether a message fits.
struct VessoraNotification {
  struct Payload {
    // The look of a call-to-action button.
    struct Styling {
      std::string callToActionText;
      std::string textColor;
      std::string backgroundColor;

      static Result<Styling> decode(const coding::Decoder& decoder);
      friend bool operator==(const Styling&, const Styling&) = default;
    };

    std::string body;
    std::optional<std::string> email;
    std::optional<std::vector<std::string>> actions;
    std::optional<std::string> subject;
    std::optional<Customer> customer;
    std::int64_t priority = 0;
    std::string username;
    std::string created;
    std::string expires;
    std::string sentDate;
    std::optional<Styling> styling;
    std::optional<std::string> slug;
    std::optional<std::string> url;

    static Result<Payload> decode(const coding::Decoder& decoder);
    friend bool operator==(const Payload&, const Payload&) = default;
  };

  std::string channel;
  Payload payload;

  static Result<VessoraNotification> decode(const coding::Decoder& decoder);
  friend bool operator==(const VessoraNotification&, const VessoraNotification&) = default;
};

}  // namespace vessora
