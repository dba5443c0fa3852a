#include "messaging/push/data_frame_reader.h"

#include <rapidjson/reader.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "platform/coding/json_tree.h"
#include "platform/coding/lexer_walk.h"

namespace vessora {
namespace {

// The keys of each object, in the order of their masks' bits.
constexpr std::array<std::string_view, 2> kMessageKeys = {"channel", "data"};
enum MessageKey : unsigned { mChannel, mData };
constexpr std::array<std::string_view, 13> kPayloadKeys = {
    "body",       "email",      "actions", "subject", "customer", "priority", "username",
    "created_at", "expires_at", "sent_at", "styling", "slug",     "url"};
enum PayloadKey : unsigned { pBody, pEmail, pActions, pSubject, pCustomer, pPriority, pUsername, pCreated, pExpires,
                             pSent, pStyling, pSlug, pUrl };
constexpr std::array<std::string_view, 3> kStylingKeys = {"cta_text", "cta_text_color", "cta_text_bgcolor"};
constexpr unsigned kOtherKey = 32;

constexpr unsigned bit(unsigned key) { return 1U << key; }
constexpr unsigned kMessageRequired = bit(mChannel) | bit(mData);
constexpr unsigned kPayloadRequired =
    bit(pBody) | bit(pPriority) | bit(pUsername) | bit(pCreated) | bit(pExpires) | bit(pSent);
constexpr unsigned kStylingRequired = (1U << kStylingKeys.size()) - 1;

// One scalar event of the lexer.
struct Scalar {
  enum class Kind { null, other, integer, text } kind;
  std::int64_t integer = 0;
  std::string_view text;
};

bool setText(const Scalar& value, std::string& field) {
  if (value.kind != Scalar::Kind::text) return false;
  field.assign(value.text);
  return true;
}

// Null, like a missing key, leaves the field absent.
bool setOptionalText(const Scalar& value, std::optional<std::string>& field) {
  return value.kind == Scalar::Kind::null || setText(value, field.emplace());
}

// The lexer's events, in the shape of a frame of one message. Every handler
// returns false, which stops the lexer, at anything the general reading
// might read otherwise, or would refuse.
class FrameEvents {
 public:
  FrameEvents(std::string_view channel, rapidjson::InsituStringStream& stream) : channel_(channel), stream_(stream) {}

  bool Null() { return scalar({Scalar::Kind::null}); }
  bool Bool(bool) { return scalar({Scalar::Kind::other}); }
  bool Int(int value) { return scalar({Scalar::Kind::integer, value}); }
  bool Int64(std::int64_t value) { return scalar({Scalar::Kind::integer, value}); }
  bool Uint(unsigned value) { return scalar({Scalar::Kind::integer, value}); }
  bool Uint64(std::uint64_t value) {
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return scalar({Scalar::Kind::other});
    }
    return scalar({Scalar::Kind::integer, static_cast<std::int64_t>(value)});
  }
  // A whole number written as a fraction or with an exponent is rare enough
  // to leave to the general reading.
  bool Double(double) { return scalar({Scalar::Kind::other}); }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    return scalar({Scalar::Kind::text, 0, std::string_view(text, length)});
  }

  bool Key(const char* text, rapidjson::SizeType length, bool) {
    if (walk_.skipping()) return true;
    const std::string_view key(text, length);
    unsigned* seen = nullptr;
    switch (place_) {
      case Place::message: key_ = coding::keyIndex(kMessageKeys, key, kOtherKey), seen = &messageSeen_; break;
      case Place::payload: key_ = coding::keyIndex(kPayloadKeys, key, kOtherKey), seen = &payloadSeen_; break;
      case Place::styling: key_ = coding::keyIndex(kStylingKeys, key, kOtherKey), seen = &stylingSeen_; break;
      default: return false;
    }
    if (key_ == kOtherKey) return true;
    // A repeated key's last value wins in the general reading; rare enough
    // to leave to it.
    if (*seen & bit(key_)) return false;
    *seen |= bit(key_);
    return true;
  }

  bool StartObject() {
    if (!walk_.open()) return false;
    if (walk_.skipping()) return walk_.enterSkipped(), true;
    switch (place_) {
      case Place::frame:
        if (messages_ > 0) return false;
        place_ = Place::message;
        return true;
      case Place::message:
        if (key_ == kOtherKey) return walk_.skip();
        if (key_ != mData) return false;
        place_ = Place::payload;
        return true;
      case Place::payload:
        if (key_ == kOtherKey) return walk_.skip();
        if (key_ == pStyling) {
          payload().styling.emplace();
          place_ = Place::styling;
          return true;
        }
        if (key_ != pCustomer) return false;
        // The customer record has rules of its own: its text is read by
        // them once the frame is through.
        customerStart_ = stream_.Tell() - 1;
        capturingCustomer_ = true;
        return walk_.skip();
      case Place::styling: return key_ == kOtherKey && walk_.skip();
      default: return false;
    }
  }

  bool EndObject(rapidjson::SizeType) {
    walk_.close();
    if (walk_.skipping()) return leaveSkipped();
    switch (place_) {
      case Place::message:
        if (messageSeen_ != kMessageRequired) return false;
        ++messages_;
        place_ = Place::frame;
        return true;
      case Place::payload:
        if ((payloadSeen_ & kPayloadRequired) != kPayloadRequired) return false;
        place_ = Place::message;
        return true;
      case Place::styling:
        if (stylingSeen_ != kStylingRequired) return false;
        place_ = Place::payload;
        return true;
      default: return false;
    }
  }

  bool StartArray() {
    // The frame's own brackets are not part of the message, and count
    // towards none of its limits.
    if (place_ == Place::document) {
      place_ = Place::frame;
      return true;
    }
    if (!walk_.open()) return false;
    if (walk_.skipping()) return walk_.enterSkipped(), true;
    if (place_ == Place::frame) return false;
    if (key_ == kOtherKey && place_ != Place::actions) return walk_.skip();
    if (place_ != Place::payload || key_ != pActions) return false;
    payload().actions.emplace();
    place_ = Place::actions;
    return true;
  }

  bool EndArray(rapidjson::SizeType) {
    if (place_ == Place::frame) {
      place_ = Place::done;
      return messages_ == 1;
    }
    walk_.close();
    if (walk_.skipping()) return leaveSkipped();
    if (place_ != Place::actions) return false;
    place_ = Place::payload;
    return true;
  }

  // Once the lexer has read the whole frame.
  std::optional<VessoraNotification> message(std::string_view frame) && {
    if (place_ != Place::done) return std::nullopt;
    if (customerEnd_ > customerStart_) {
      auto customer = coding::decodeJSON<Customer>(frame.substr(customerStart_, customerEnd_ - customerStart_));
      if (customer.isFailure()) return std::nullopt;
      payload().customer = std::move(customer).value();
    }
    return std::move(message_);
  }

 private:
  enum class Place { document, frame, message, payload, styling, actions, done };

  VessoraNotification::Payload& payload() { return message_.payload; }

  bool scalar(const Scalar& value) {
    if (!walk_.count()) return false;
    if (walk_.skipping()) return true;
    switch (place_) {
      case Place::message:
        if (key_ == kOtherKey) return true;
        // Another channel's messages take the general road.
        return key_ == mChannel && value.kind == Scalar::Kind::text && value.text == channel_ &&
               setText(value, message_.channel);
      case Place::payload: return payloadField(value);
      case Place::styling: {
        if (key_ == kOtherKey) return true;
        auto& styling = *payload().styling;
        return setText(value, key_ == 0 ? styling.callToActionText : key_ == 1 ? styling.textColor
                                                                                : styling.backgroundColor);
      }
      case Place::actions:
        if (value.kind != Scalar::Kind::text) return false;
        payload().actions->emplace_back(value.text);
        return true;
      default: return false;
    }
  }

  bool payloadField(const Scalar& value) {
    auto& payload = this->payload();
    switch (key_) {
      case pBody: return setText(value, payload.body);
      case pEmail: return setOptionalText(value, payload.email);
      case pSubject: return setOptionalText(value, payload.subject);
      case pSlug: return setOptionalText(value, payload.slug);
      case pUrl: return setOptionalText(value, payload.url);
      case pUsername: return setText(value, payload.username);
      case pCreated: return setText(value, payload.created);
      case pExpires: return setText(value, payload.expires);
      case pSent: return setText(value, payload.sentDate);
      case pPriority:
        payload.priority = value.integer;
        return value.kind == Scalar::Kind::integer;
      // Present but null: absent. Any other scalar is the wrong type.
      case pActions:
      case pCustomer:
      case pStyling: return value.kind == Scalar::Kind::null;
      default: return true;
    }
  }

  bool leaveSkipped() {
    if (walk_.leaveSkipped() && capturingCustomer_) {
      customerEnd_ = stream_.Tell();
      capturingCustomer_ = false;
    }
    return true;
  }

  coding::LexerWalk walk_;
  const std::string_view channel_;
  rapidjson::InsituStringStream& stream_;
  Place place_ = Place::document;
  unsigned key_ = kOtherKey;  // the key whose value comes next
  unsigned messageSeen_ = 0;
  unsigned payloadSeen_ = 0;
  unsigned stylingSeen_ = 0;
  int messages_ = 0;
  bool capturingCustomer_ = false;
  std::size_t customerStart_ = 0;
  std::size_t customerEnd_ = 0;
  VessoraNotification message_;
};

}  // namespace

std::optional<VessoraNotification> readDataFrame(std::string_view frame, std::string_view channel) {
  // The general reading takes the text inside the frame's outer characters;
  // when they are brackets, reading the whole frame as an array of one value
  // is the same. The copy read below ends at its first NUL, so a frame with
  // one in it is left to the general reading.
  if (frame.size() < 2 || frame.front() != '[' || frame.back() != ']' ||
      std::memchr(frame.data(), '\0', frame.size()) != nullptr || !coding::lexesAsTree(frame)) {
    return std::nullopt;
  }
  // Read in place: strings are unescaped where they stand and handed over
  // from there, never gathered on the lexer's own stack a character at a
  // time. (The lexer's sixteen-byte scanning is left off: in this version
  // it lets control characters 0x1A to 0x1F through inside strings.)
  const auto text = std::make_unique_for_overwrite<char[]>(frame.size() + 1);
  std::memcpy(text.get(), frame.data(), frame.size());
  text[frame.size()] = '\0';
  rapidjson::InsituStringStream stream(text.get());
  FrameEvents events(channel, stream);
  rapidjson::Reader reader;
  constexpr unsigned kFlags = rapidjson::kParseInsituFlag | rapidjson::kParseFullPrecisionFlag;
  if (reader.Parse<kFlags>(stream, events).IsError()) return std::nullopt;
  // The customer's text is taken from the frame, which reading in place
  // left untouched.
  return std::move(events).message(frame);
}

}  // namespace vessora
