#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/async/emitter.h"
#include "platform/base/result.h"
#include "platform/base/thread_annotations.h"
#include "platform/coding/decoder.h"
#include "servers/protocol.h"

namespace vessora {

// One VPN server of the catalogue. Shared by reference: records, list rows
// and the connection engine hold the same object, so a latency stored by the
// ping stage is seen by all of them. Only the latency changes after reading.
class Server {
 public:
  // Declaration order is the sort order.
  enum class Group { premium, overquota, freemium, unrecognized };

  struct PingStatus {
    enum class Kind { hight, medium, low, unknown, pending, unreachable, cancelled };
    Kind kind = Kind::unknown;
    std::optional<double> duration;  // seconds; only for hight, medium and low

    static PingStatus hight(double d) { return {Kind::hight, d}; }
    static PingStatus medium(double d) { return {Kind::medium, d}; }
    static PingStatus low(double d) { return {Kind::low, d}; }
    static PingStatus unknown() { return {Kind::unknown, {}}; }
    static PingStatus unreachable() { return {Kind::unreachable, {}}; }
    static PingStatus cancelled() { return {Kind::cancelled, {}}; }
    friend bool operator==(const PingStatus&, const PingStatus&) = default;
  };

  std::string id;
  std::string city;
  std::string country;
  std::string icon;
  std::string ip;
  bool maintenance = false;
  std::string name;
  std::string pop;
  std::int64_t capacity = 0;
  std::int64_t scheduedMaintenance = 0;
  double latitude = 0;
  double longitude = 0;
  std::vector<std::shared_ptr<Protocol>> protocols;
  std::vector<Group> groups;
  // Fires on the thread that stores a new status. Subscribe through
  // `subscribePing` while the ping stage may be storing.
  Emitter<PingStatus> pingEmitter VESSORA_GUARDED_BY(emitterMutex_);

  // Never fails: a text matching no group, or a value that is not a text,
  // reads as `unrecognized`.
  static Group decodeGroup(const coding::Decoder& decoder);
  static Group groupNamed(std::string_view text);
  static const char* groupText(Group group);

  // A missing, null or non-text "id" gets a random UUID; every other field
  // is required.
  static Result<std::shared_ptr<Server>> decode(const coding::Decoder& decoder);
  // The stored form of the last-used server.
  std::string encode() const;
  std::string description() const;

  // The ping stage writes from its own threads while the list reads.
  PingStatus ping() const;
  // Stores first, then emits, so a reaction reading `ping()` sees the new value.
  void setPing(PingStatus status);
  // Safe from any thread, also while statuses arrive from the ping stage's
  // threads; the reaction runs on the thread that stores a status.
  void subscribePing(Emitter<PingStatus>::Reaction reaction);

  // Every server's new statuses through one subscription, for whoever
  // follows thousands of servers at once: subscribing to each would cost a
  // reaction per server per follower, kept until that server's next status.
  // The reaction runs on the storing thread, after the server's own
  // emitter, and names the server; it is never called again once the
  // subscription is gone.
  class PingFollowing {
   public:
    using Reaction = std::function<void(const Server&)>;
    explicit PingFollowing(Reaction reaction);
    PingFollowing(PingFollowing&& other) noexcept;
    PingFollowing& operator=(PingFollowing&&) = delete;
    ~PingFollowing();

   private:
    std::uint64_t id_ = 0;
  };

  // By catalogue content: not id, protocols or ping; groups as a sorted list.
  friend bool operator==(const Server& a, const Server& b);

 private:
  mutable Mutex pingMutex_;
  PingStatus ping_ VESSORA_GUARDED_BY(pingMutex_);
  // Held across an emission, so subscribing never races it; recursive so a
  // reaction may subscribe again.
  RecursiveMutex emitterMutex_;
};

}  // namespace vessora

namespace vessora::coding {
template <>
struct Decoding<std::shared_ptr<Server>> {
  static Result<std::shared_ptr<Server>> decode(const Decoder& decoder) { return Server::decode(decoder); }
};
}  // namespace vessora::coding
