/*
 * Turns a catalogue's text into server records while it is being lexed. rapidjson's reader drives
 * CatalogueEvents: a key sets key_, and the value event after it is routed by place_ and key_ to a
 * field, a list or a skip. Finished protocols move into their server, finished servers into
 * servers_, and catalogue() hands them over after the parse. The geodata object is only passed
 * over with its offsets kept, and decoded from the text at the end. A handler that returns false
 * ends the parse, and the caller gets nullopt, not part of a catalogue. The state is never reset,
 * so one CatalogueEvents serves one parse.
 */
#include "servers/catalogue_reader.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <array>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/uuid.h"
#include "platform/coding/lexer_walk.h"

namespace vessora {
namespace {

// A server's keys, and a protocol's, in the order of the masks' bits.
constexpr std::array<std::string_view, 14> kServerKeys = {
    "id",   "city",     "country",  "icon",      "ip_address", "maintenance", "name",
    "pop",  "capacity", "scheduled_maintenance", "latitude",   "longitude",   "protocols", "groups"};
// The values index kServerKeys and number the bits of seen_, so a key added or moved must change
// in both places: "country" is third in the array, sCountry is 2 and its bit is 4.
enum ServerKey : unsigned { sId, sCity, sCountry, sIcon, sIp, sMaintenance, sName, sPop, sCapacity, sScheduled, sLatitude,
                            sLongitude, sProtocols, sGroups };
constexpr std::array<std::string_view, 8> kProtocolKeys = {"id",       "name",     "cipher",           "port",
                                                           "capacity", "protocol", "scramble_enabled", "scramble_word"};
enum ProtocolKey : unsigned { pId, pName, pCipher, pPort, pCapacity, pSocketType, pScrambleEnabled, pScrambleWord };
// Past the end of both key tables, and past the width of a 32-bit unsigned too, so it must not
// reach bit().
constexpr unsigned kOtherKey = 64;

constexpr unsigned bit(unsigned key) { return 1U << key; }
// Every key but the id, which a server may leave out, and the cipher.
constexpr unsigned kServerRequired = ((1U << kServerKeys.size()) - 1) & ~bit(sId);
// Eight keys give 255; without the cipher's bit, 4, the mask is 251.
constexpr unsigned kProtocolRequired = ((1U << kProtocolKeys.size()) - 1) & ~bit(pCipher);

// One scalar event of the lexer.
struct Scalar {
  // `kind` tells which of the fields below holds the value. The handlers fill the struct by
  // position, so the order of the fields matters: Uint passes a kind, a flag, a signed 0 and then
  // its value.
  enum class Kind { null, boolean, integer, unsignedInteger, real, text } kind;
  bool flag = false;
  std::int64_t integer = 0;
  std::uint64_t unsignedInteger = 0;
  double real = 0;
  std::string_view text;
};

// As the tree's strict decoding reads them; other numbers are doubted.
std::optional<std::int64_t> asInt64(const Scalar& value) {
  // rapidjson reports whole numbers from zero up as unsigned and negative ones as signed, so 12
  // takes the second branch. 9223372036854775807 still fits; one more gives nullopt, and so does
  // 5.0, which arrives as a real.
  if (value.kind == Scalar::Kind::integer) return value.integer;
  if (value.kind == Scalar::Kind::unsignedInteger &&
      value.unsignedInteger <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(value.unsignedInteger);
  }
  return std::nullopt;
}

std::optional<double> asDouble(const Scalar& value) {
  switch (value.kind) {
    case Scalar::Kind::integer: return static_cast<double>(value.integer);
    case Scalar::Kind::unsignedInteger: return static_cast<double>(value.unsignedInteger);
    case Scalar::Kind::real: return value.real;
    default: return std::nullopt;
  }
}

// The text is copied because the lexer's buffer behind the view is good only during the event.
// Field may be a string or an optional one.
template <typename Field>
bool setText(const Scalar& value, Field& field) {
  if (value.kind != Scalar::Kind::text) return false;
  field = std::string(value.text);
  return true;
}

bool setInteger(const Scalar& value, std::int64_t& field) {
  const auto integer = asInt64(value);
  if (integer) field = *integer;
  return integer.has_value();
}

bool setBool(const Scalar& value, bool& field) {
  if (value.kind != Scalar::Kind::boolean) return false;
  field = value.flag;
  return true;
}

// The lexer's events, in the shape of the catalogue. Every handler returns
// false, which stops the lexer, at anything the tree's reading might read
// otherwise.
class CatalogueEvents {
 public:
  CatalogueEvents(const coding::JSONLimits& limits, const rapidjson::MemoryStream& stream)
      : walk_(limits), stream_(stream) {}

  bool Null() { return scalar({Scalar::Kind::null}); }
  bool Bool(bool value) { return scalar({Scalar::Kind::boolean, value}); }
  bool Int(int value) { return scalar({Scalar::Kind::integer, false, value}); }
  bool Int64(std::int64_t value) { return scalar({Scalar::Kind::integer, false, value}); }
  bool Uint(unsigned value) { return scalar({Scalar::Kind::unsignedInteger, false, 0, value}); }
  bool Uint64(std::uint64_t value) { return scalar({Scalar::Kind::unsignedInteger, false, 0, value}); }
  bool Double(double value) { return scalar({Scalar::Kind::real, false, 0, 0, value}); }
  // The reader's template needs this handler to compile, but calls it only when asked to parse
  // numbers as strings.
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    return scalar({Scalar::Kind::text, false, 0, 0, 0, std::string_view(text, length)});
  }

  bool Key(const char* text, rapidjson::SizeType length, bool) {
    if (walk_.skipping()) return true;
    const std::string_view key(text, length);
    switch (place_) {
      case Place::rootMembers: key_ = key == "servers" ? 0 : key == "geodata" ? 1 : kOtherKey; break;
      case Place::serverMembers: key_ = coding::keyIndex(kServerKeys, key, kOtherKey); break;
      case Place::protocolMembers: key_ = coding::keyIndex(kProtocolKeys, key, kOtherKey); break;
      default: return false;
    }
    // An unknown key leaves before seen_ is touched: bit(64) would be undefined, and a repeat does
    // no harm since its values are dropped.
    if (key_ == kOtherKey) return true;
    // A repeated key's last value wins in the tree; rare enough to leave to it.
    if (seen_ & bit(key_)) return false;
    seen_ |= bit(key_);
    return true;
  }

  bool StartObject() {
    if (!walk_.open()) return false;
    if (walk_.skipping()) return walk_.enterSkipped(), true;
    switch (place_) {
      case Place::document: place_ = Place::rootMembers; return true;
      case Place::rootMembers:
        if (key_ == kOtherKey) return walk_.skip();
        if (key_ != 1) return false;
        // The reader has already taken the opening brace, so Tell() is one past it. In
        // {"geodata":{}, the inner brace is at offset 11 and Tell() gives 12; at the closing brace
        // Tell() gives 13, which serves as the exclusive end.
        geoStart_ = stream_.Tell() - 1;
        capturingGeo_ = true;
        return walk_.skip();
      case Place::serverList:
        // server_, idIsText_ and the two lists hold one server at a time, so they must start
        // afresh here; clear() keeps the vectors' storage for the next server.
        server_ = std::make_shared<Server>();
        idIsText_ = false;
        protocols_.clear();
        groups_.clear();
        return enter(Place::serverMembers);
      case Place::serverMembers: return key_ == kOtherKey && walk_.skip();
      case Place::protocolList:
        protocol_ = std::make_shared<Protocol>();
        return enter(Place::protocolMembers);
      case Place::protocolMembers: return key_ == kOtherKey && walk_.skip();
      default: return false;
    }
  }

  bool EndObject(rapidjson::SizeType) {
    walk_.close();
    if (walk_.skipping()) return leaveSkipped();
    switch (place_) {
      case Place::rootMembers:
        place_ = Place::done;
        // Geodata may be missing, the server list may not.
        return (seen_ & bit(0)) != 0;
      case Place::serverMembers:
        if ((seen_ & kServerRequired) != kServerRequired) return false;
        if (!idIsText_) server_->id = UUID().string();
        // Each list allocated once, at its size.
        server_->protocols.assign(std::make_move_iterator(protocols_.begin()), std::make_move_iterator(protocols_.end()));
        server_->groups.assign(groups_.begin(), groups_.end());
        servers_.push_back(std::move(server_));
        return leave(Place::serverList);
      case Place::protocolMembers:
        if ((seen_ & kProtocolRequired) != kProtocolRequired) return false;
        protocols_.push_back(std::move(protocol_));
        return leave(Place::protocolList);
      default: return false;
    }
  }

  bool StartArray() {
    if (!walk_.open()) return false;
    if (walk_.skipping()) return walk_.enterSkipped(), true;
    // The place is tested as well as the key, because key_ starts out as kOtherKey and a root that
    // is a list must be refused, not skipped.
    if (key_ == kOtherKey && (place_ == Place::rootMembers || place_ == Place::serverMembers ||
                              place_ == Place::protocolMembers)) {
      return walk_.skip();
    }
    if (place_ == Place::rootMembers && key_ == 0) return enter(Place::serverList);
    if (place_ == Place::serverMembers && key_ == sProtocols) return enter(Place::protocolList);
    if (place_ == Place::serverMembers && key_ == sGroups) return enter(Place::groupList);
    return false;
  }

  bool EndArray(rapidjson::SizeType) {
    walk_.close();
    if (walk_.skipping()) return leaveSkipped();
    switch (place_) {
      case Place::serverList:
      case Place::protocolList:
      case Place::groupList: return leave(place_ == Place::serverList ? Place::rootMembers : Place::serverMembers);
      default: return false;
    }
  }

  // Once the lexer has read the whole text.
  std::optional<VPNServers> catalogue(std::string_view text) && {
    if (place_ != Place::done) return std::nullopt;
    VPNServers catalogue{std::move(servers_), std::nullopt};
    // Both offsets stay 0 when geodata is null or missing, and the location is then left empty.
    // `text` must be what the stream read, since the offsets count from its start.
    if (geoEnd_ > geoStart_) {
      // A handful of values: the tree reads them, by the same rules.
      auto location = coding::decodeJSON<GeoLocation>(text.substr(geoStart_, geoEnd_ - geoStart_), walk_.limits());
      if (location.isFailure()) return std::nullopt;
      catalogue.geoLocation = std::move(location).value();
    }
    return catalogue;
  }

 private:
  enum class Place { document, rootMembers, serverList, serverMembers, protocolList, protocolMembers, groupList, done };

  bool scalar(const Scalar& value) {
    // Comes before the skip test, so scalars inside ignored values are counted too.
    if (!walk_.count()) return false;
    if (walk_.skipping()) return true;
    switch (place_) {
      case Place::rootMembers:
        if (key_ == kOtherKey) return true;
        // Only a null stands for absent geodata; the server list must be a list.
        return key_ == 1 && value.kind == Scalar::Kind::null;
      case Place::serverMembers: return serverField(value);
      case Place::protocolMembers: return protocolField(value);
      case Place::groupList: {
        // A text matching no group, or a value that is not a text, is passed over.
        if (value.kind != Scalar::Kind::text) return true;
        if (auto group = Server::groupNamed(value.text); group != Server::Group::unrecognized) {
          groups_.push_back(group);
        }
        return true;
      }
      // A bare value as the root, or among the servers or protocols, ends the reading.
      default: return false;
    }
  }

  bool serverField(const Scalar& value) {
    Server& server = *server_;
    switch (key_) {
      case sId:
        // A null id, as a missing one, gets a random one at the end.
        if (value.kind == Scalar::Kind::null) return true;
        idIsText_ = setText(value, server.id);
        return idIsText_;
      case sCity: return setText(value, server.city);
      case sCountry: return setText(value, server.country);
      case sIcon: return setText(value, server.icon);
      case sIp: return setText(value, server.ip);
      case sName: return setText(value, server.name);
      case sPop: return setText(value, server.pop);
      case sMaintenance: return setBool(value, server.maintenance);
      case sCapacity: return setInteger(value, server.capacity);
      case sScheduled: return setInteger(value, server.scheduedMaintenance);
      case sLatitude:
      case sLongitude: {
        const auto number = asDouble(value);
        if (number) (key_ == sLatitude ? server.latitude : server.longitude) = *number;
        return number.has_value();
      }
      case kOtherKey: return true;
      default: return false;  // protocols and groups must be lists
    }
  }

  bool protocolField(const Scalar& value) {
    Protocol& protocol = *protocol_;
    switch (key_) {
      case pId: return setInteger(value, protocol.id);
      case pName: return setText(value, protocol.name);
      // A null leaves the cipher unset, as a missing key does.
      case pCipher: return value.kind == Scalar::Kind::null || setText(value, protocol.cipher);
      case pPort: return setInteger(value, protocol.port);
      case pCapacity: return setInteger(value, protocol.capacity);
      case pSocketType: return setText(value, protocol.socketType);
      case pScrambleEnabled: return setBool(value, protocol.scrambleEnabled);
      case pScrambleWord: return setText(value, protocol.scrambleWord);
      case kOtherKey: return true;
      default: return false;
    }
  }

  bool leaveSkipped() {
    // Unknown values are skipped the same way as geodata, so capturingGeo_ is what tells the end
    // of one from the end of the other.
    if (walk_.leaveSkipped() && capturingGeo_) {
      geoEnd_ = stream_.Tell();
      capturingGeo_ = false;
    }
    return true;
  }

  // Into an object or list of the catalogue, keeping the outer object's
  // keys seen for when it goes on.
  bool enter(Place place) {
    // With id and protocols seen, seen_ is 1 + 4096 = 4097. Entering the protocol list saves it in
    // slot 2, entering a protocol saves it again in slot 3 and sets seen_ to 0, and the two leaves
    // bring 4097 back, so the server's check at its end still knows its keys. A protocol is the
    // deepest place and uses four of the eight slots.
    outerSeen_[depth_++] = seen_;
    if (place == Place::serverMembers || place == Place::protocolMembers) seen_ = 0;
    place_ = place;
    return true;
  }
  bool leave(Place place) {
    seen_ = outerSeen_[--depth_];
    place_ = place;
    if (place == Place::serverMembers) key_ = kOtherKey;
    return true;
  }

  coding::LexerWalk walk_;
  // Must be the stream the reader itself advances, so that Tell() during an event gives the
  // reader's own offset.
  const rapidjson::MemoryStream& stream_;
  Place place_ = Place::document;
  unsigned key_ = kOtherKey;  // the key whose value comes next
  unsigned seen_ = 0;         // the keys seen in the innermost object of the catalogue
  std::array<unsigned, 8> outerSeen_{};  // those of the objects around it, outermost first
  std::size_t depth_ = 0;
  bool capturingGeo_ = false;
  std::size_t geoStart_ = 0;
  std::size_t geoEnd_ = 0;
  bool idIsText_ = false;
  std::shared_ptr<Server> server_;
  std::shared_ptr<Protocol> protocol_;
  std::vector<std::shared_ptr<Protocol>> protocols_;  // the server's, until it ends
  std::vector<Server::Group> groups_;
  std::vector<std::shared_ptr<Server>> servers_;
};

}  // namespace

std::optional<VPNServers> readCatalogueQuickly(std::string_view text, const coding::JSONLimits& limits) {
  if (!coding::lexesAsTree(text)) return std::nullopt;
  rapidjson::MemoryStream stream(text.data(), text.size());
  CatalogueEvents events(limits, stream);
  rapidjson::Reader reader;
  // Full precision makes rapidjson round reals correctly; its default conversion may be off in the
  // last bits, and a coordinate could then differ from the tree's. Without a flag to stop at the
  // root's end, text after the root is an error.
  if (reader.Parse<rapidjson::kParseFullPrecisionFlag>(stream, events).IsError()) return std::nullopt;
  return std::move(events).catalogue(text);
}

}  // namespace vessora
