#pragma once

#include <string>
#include <variant>

namespace vessora {

// What the connection panel shows: a final state with the public address,
// or one of the progress states, or nothing.
struct ConnectionPanelState {
  struct Connected {
    std::string ip;
    bool secured = false;
    friend bool operator==(const Connected&, const Connected&) = default;
  };
  struct Disconnected {
    std::string ip;
    std::string city;
    std::string country;
    friend bool operator==(const Disconnected&, const Disconnected&) = default;
  };
  struct Undefined {
    friend bool operator==(const Undefined&, const Undefined&) = default;
  };
  struct Connecting {
    // The tunnel is up and only its address is still awaited: a press ends
    // it. While a connect is under way it does not.
    bool endable = false;
    friend bool operator==(const Connecting&, const Connecting&) = default;
  };
  struct Disconnecting {
    friend bool operator==(const Disconnecting&, const Disconnecting&) = default;
  };
  struct Reconnecting {
    // The tunnel comes back by itself, however long its server is gone: a
    // press ends it. While the engine moves to another server it does not.
    bool endable = false;
    friend bool operator==(const Reconnecting&, const Reconnecting&) = default;
  };

  std::variant<Undefined, Connected, Disconnected, Connecting, Disconnecting, Reconnecting> value;

  static ConnectionPanelState connected(std::string ip, bool secured) { return {Connected{std::move(ip), secured}}; }
  static ConnectionPanelState disconnected(std::string ip, std::string city, std::string country) {
    return {Disconnected{std::move(ip), std::move(city), std::move(country)}};
  }
  static ConnectionPanelState undefined() { return {Undefined{}}; }
  static ConnectionPanelState connecting(bool endable = false) { return {Connecting{endable}}; }
  static ConnectionPanelState disconnecting() { return {Disconnecting{}}; }
  static ConnectionPanelState reconnecting(bool endable = false) { return {Reconnecting{endable}}; }

  template <typename Case>
  bool is() const {
    return std::holds_alternative<Case>(value);
  }
  friend bool operator==(const ConnectionPanelState&, const ConnectionPanelState&) = default;
};

}  // namespace vessora
