#pragma once

#include <string>
#include <string_view>

namespace vessora {

// Names one Bayeux channel: the meta channels the client speaks on, or any
// other channel by its name.
class BayeuxClientChannel {
 public:
  enum class Kind { handshake, connect, subscribe, unsubscribe, other };

  static BayeuxClientChannel handshake() { return BayeuxClientChannel(Kind::handshake, {}); }
  static BayeuxClientChannel connect() { return BayeuxClientChannel(Kind::connect, {}); }
  static BayeuxClientChannel subscribe() { return BayeuxClientChannel(Kind::subscribe, {}); }
  static BayeuxClientChannel unsubscribe() { return BayeuxClientChannel(Kind::unsubscribe, {}); }
  static BayeuxClientChannel other(std::string name) { return BayeuxClientChannel(Kind::other, std::move(name)); }

  // A received name: the meta channels match exactly, case included;
  // anything else is `other` with the text unchanged.
  explicit BayeuxClientChannel(std::string_view name);

  Kind kind() const { return kind_; }
  // The text of the "channel" key.
  std::string name() const;

  friend bool operator==(const BayeuxClientChannel&, const BayeuxClientChannel&) = default;

 private:
  BayeuxClientChannel(Kind kind, std::string name) : kind_(kind), otherName_(std::move(name)) {}

  Kind kind_;
  std::string otherName_;
};

}  // namespace vessora
