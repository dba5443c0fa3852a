#pragma once

#include <memory>
#include <optional>
#include <string>

#include "vpn/engine/vpn_error.h"

namespace vessora {

// Where a tunnel stands. Equality is coarse on purpose, and every test of
// whether the state changed uses it: all `disconnecting` values are equal
// whatever their flag, `error` values are equal when their error case is, a
// `reconnect` equals nothing (not even itself), and the payload-free cases
// equal only themselves.
class VPNConnectionState {
 public:
  enum class Case { disconnecting, error, reconnect, initialize, disconnected, prepare, connecting, connected };

  // `requested` is true when the user or the engine asked for it, false when
  // the system reported it.
  static VPNConnectionState disconnecting(bool requested) { return {Case::disconnecting, requested, {}, {}}; }
  static VPNConnectionState error(VPNError error) { return {Case::error, false, std::move(error), {}}; }
  static VPNConnectionState reconnect(VPNConnectionState inner) {
    return {Case::reconnect, false, {}, std::make_shared<const VPNConnectionState>(std::move(inner))};
  }
  static VPNConnectionState initialize() { return {Case::initialize, false, {}, {}}; }
  static VPNConnectionState disconnected() { return {Case::disconnected, false, {}, {}}; }
  static VPNConnectionState prepare() { return {Case::prepare, false, {}, {}}; }
  static VPNConnectionState connecting() { return {Case::connecting, false, {}, {}}; }
  static VPNConnectionState connected() { return {Case::connected, false, {}, {}}; }

  Case kind() const { return case_; }
  bool is(Case c) const { return case_ == c; }
  bool requested() const { return requested_; }
  // Present for `error` only.
  const std::optional<VPNError>& vpnError() const { return error_; }
  // The wrapped state of a `reconnect`; the state itself otherwise.
  const VPNConnectionState& unwrapped() const { return inner_ ? *inner_ : *this; }

  std::string description() const;

  friend bool operator==(const VPNConnectionState& a, const VPNConnectionState& b);

 private:
  VPNConnectionState(Case c, bool requested, std::optional<VPNError> error,
                     std::shared_ptr<const VPNConnectionState> inner)
      : case_(c), requested_(requested), error_(std::move(error)), inner_(std::move(inner)) {}

  Case case_;
  bool requested_;
  std::optional<VPNError> error_;
  std::shared_ptr<const VPNConnectionState> inner_;
};

}  // namespace vessora
