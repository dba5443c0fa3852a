/*
 * Reads a server from decoded data, writes it back as JSON, compares servers by content and hands
 * out their ping statuses. A new status passes through three steps in `setPing`: it is stored,
 * emitted to the server's own subscribers, then delivered to the followers in one process-wide
 * registry. Each step has its own lock, and the reactions run on the storing thread. A
 * `PingFollowing` is a handle on a registry entry, which lasts until the handle is destroyed.
 */
#include "servers/server.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <utility>
#include <vector>
#include <nlohmann/json.hpp>

#include "platform/base/thread_annotations.h"
#include "platform/base/uuid.h"
#include "servers/field_reader.h"

namespace vessora {

namespace {

// `substr` stops at the end of the text, so a text shorter than the prefix simply compares
// unequal.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The followers of every server's statuses. Held across a delivery, so a
// follower that ends waits for a delivery under way and is never called
// after; recursive so a reaction may end a following.
struct EveryPing {
  RecursiveMutex mutex;
  std::uint64_t lastId VESSORA_GUARDED_BY(mutex) = 0;
  // Shared, so that a reaction ending its own following outlives the call.
  std::vector<std::pair<std::uint64_t, std::shared_ptr<const Server::PingFollowing::Reaction>>> followers
      VESSORA_GUARDED_BY(mutex);

  // Never destroyed: followings may end while the process exits.
  static EveryPing& shared() {
    static auto* everyPing = new EveryPing;
    return *everyPing;
  }

  // One lock serves all servers, so deliveries from different threads run one after another and a
  // slow reaction holds up the rest. A reaction must not wait for another thread that is starting
  // or ending a following, as that thread waits for this lock.
  void deliver(const Server& server) {
    MutexLock lock(mutex);
    // By index, as a reaction may end a following.
    for (std::size_t i = 0; i < followers.size(); ++i) {
      // The copy keeps the reaction alive even if it changes `followers` by starting or ending a
      // following. The size is read again each round, so a following started by a reaction is
      // reached in this same delivery.
      const auto reaction = followers[i].second;
      (*reaction)(server);
    }
  }

  void end(std::uint64_t id) {
    MutexLock lock(mutex);
    std::erase_if(followers, [id](const auto& follower) { return follower.first == id; });
  }
};

}  // namespace

Server::Group Server::decodeGroup(const coding::Decoder& decoder) {
  auto text = decoder.decodeString();
  if (text.isFailure()) return Group::unrecognized;
  return groupNamed(*text);
}

Server::Group Server::groupNamed(std::string_view text) {
  std::string lower(text);
  // Case is ignored and only the beginning counts: "PREMIUM-2" becomes "premium-2" and reads as
  // premium, while " premium" with a leading space is unrecognized. The lambda takes an unsigned
  // char because `tolower` is undefined for other negative values than EOF.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (startsWith(lower, "freemium")) return Group::freemium;
  if (startsWith(lower, "premium")) return Group::premium;
  if (startsWith(lower, "overquota")) return Group::overquota;
  return Group::unrecognized;
}

const char* Server::groupText(Group group) {
  switch (group) {
    case Group::premium: return "premium";
    case Group::overquota: return "overquota";
    case Group::freemium: return "freemium";
    case Group::unrecognized: break;
  }
  return "unrecognized";
}

Result<std::shared_ptr<Server>> Server::decode(const coding::Decoder& d) {
  auto server = std::make_shared<Server>();
  auto id = d.decode<std::string>("id");
  // Without an id, decoding the same entry twice gives two different ids; `operator==` leaves the
  // id out, so the two can still be equal.
  server->id = id.isSuccess() ? *id : UUID().string();

  servers_detail::FieldReader r;
  // The chain stops at the first read that returns false, so later fields are not decoded and the
  // half-filled server is dropped.
  r.read(d.decode<std::string>("city"), server->city) && r.read(d.decode<std::string>("country"), server->country) &&
      r.read(d.decode<std::string>("icon"), server->icon) && r.read(d.decode<std::string>("ip_address"), server->ip) &&
      r.read(d.decode<std::string>("name"), server->name) && r.read(d.decode<std::string>("pop"), server->pop) &&
      r.read(d.decode<std::int64_t>("capacity"), server->capacity) &&
      r.read(d.decode<bool>("maintenance"), server->maintenance) &&
      r.read(d.decode<std::int64_t>("scheduled_maintenance"), server->scheduedMaintenance) &&
      r.read(d.decode<double>("latitude"), server->latitude) &&
      r.read(d.decode<double>("longitude"), server->longitude) &&
      r.read(d.decode<std::vector<std::shared_ptr<Protocol>>>("protocols"), server->protocols);
  if (r.failure) return *r.failure;

  auto groups = d.member("groups");
  if (groups.isFailure()) return groups.error();
  auto elements = groups->elements();
  if (elements.isFailure()) return elements.error();
  // Elements are read one by one so that an unknown group is left out instead of failing the
  // server: ["premium", "gold"] gives just premium. A missing list still fails it.
  for (const auto& element : *elements) {
    if (auto group = decodeGroup(element); group != Group::unrecognized) server->groups.push_back(group);
  }
  return server;
}

std::string Server::encode() const {
  nlohmann::json protocolList = nlohmann::json::array();
  for (const auto& protocol : protocols) protocolList.push_back(protocol->encode());
  nlohmann::json groupList = nlohmann::json::array();
  for (auto group : groups) groupList.push_back(groupText(group));
  // The keys must match those `decode` reads. Groups come out in their plain names, so one read
  // from "PREMIUM-2" is written as "premium"; the ping is not stored.
  const nlohmann::json json = {{"id", id},
                               {"city", city},
                               {"country", country},
                               {"icon", icon},
                               {"ip_address", ip},
                               {"maintenance", maintenance},
                               {"name", name},
                               {"pop", pop},
                               {"capacity", capacity},
                               {"scheduled_maintenance", scheduedMaintenance},
                               {"latitude", latitude},
                               {"longitude", longitude},
                               {"protocols", std::move(protocolList)},
                               {"groups", std::move(groupList)}};
  return json.dump();
}

std::string Server::description() const {
  std::string text = "Server(groups: [";
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (i > 0) text += ", ";
    text += groupText(groups[i]);
  }
  return text + "])";
}

Server::PingStatus Server::ping() const {
  MutexLock lock(pingMutex_);
  return ping_;
}

void Server::setPing(PingStatus status) {
  {
    // Released before the reactions run: this mutex is not recursive, so a reaction calling
    // `ping()` under it would lock up its own thread.
    MutexLock lock(pingMutex_);
    ping_ = status;
  }
  {
    MutexLock lock(emitterMutex_);
    pingEmitter.emit(status);
  }
  // Followers get the server, not the status, so `ping()` may already give them a newer one stored
  // by another thread.
  EveryPing::shared().deliver(*this);
}

void Server::subscribePing(Emitter<PingStatus>::Reaction reaction) {
  MutexLock lock(emitterMutex_);
  pingEmitter.subscribe(std::move(reaction));
}

Server::PingFollowing::PingFollowing(Reaction reaction) {
  auto& everyPing = EveryPing::shared();
  MutexLock lock(everyPing.mutex);
  // Ids start at 1, which leaves 0 to mark a handle that owns no entry. Another thread may call
  // the reaction as soon as the lock is released, so what it uses must be ready beforehand.
  id_ = ++everyPing.lastId;
  everyPing.followers.emplace_back(id_, std::make_shared<const Reaction>(std::move(reaction)));
}

// The entry stays in place under its id; the emptied handle then ends nothing when destroyed.
Server::PingFollowing::PingFollowing(PingFollowing&& other) noexcept : id_(std::exchange(other.id_, 0)) {}

Server::PingFollowing::~PingFollowing() {
  // This waits for a delivery on another thread, so the caller must not hold a lock that the
  // reaction takes.
  if (id_ != 0) EveryPing::shared().end(id_);
}

bool operator==(const Server& a, const Server& b) {
  // Sorts copies, so the order of groups does not matter but repeats do: [freemium, premium]
  // equals [premium, freemium], while [premium, premium] differs from [premium].
  auto sortedGroups = [](const Server& s) {
    auto groups = s.groups;
    std::sort(groups.begin(), groups.end());
    return groups;
  };
  return a.city == b.city && a.country == b.country && a.icon == b.icon && a.ip == b.ip && a.name == b.name &&
         a.pop == b.pop && a.maintenance == b.maintenance && a.capacity == b.capacity &&
         a.scheduedMaintenance == b.scheduedMaintenance && a.latitude == b.latitude &&
         a.longitude == b.longitude && sortedGroups(a) == sortedGroups(b);
}

}  // namespace vessora
