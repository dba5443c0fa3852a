/*
 * Turns messages into JSON text and back, and wraps such text in length-prefixed frames for a byte
 * stream. A sender passes the result of encodeMessage to frame; a receiver feeds raw bytes to a
 * FrameReader, takes payloads from next() and hands them to decodeMessage. The encoding and
 * decoding halves mirror each other, so a change to the layout of a value or message has to be
 * made in both. Decoding is strict: a wrong type, an unexpected member or too deep a nesting
 * refuses the whole message. Only FrameReader keeps state between calls.
 */
#include "platform/ipc/wire.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "platform/coding/json_tree.h"

namespace vessora::ipc {
namespace {

using nlohmann::json;

json encodeValue(const Value& value);

json encodeDictionary(const Dictionary& dictionary) {
  // Starting from an explicit object keeps an empty dictionary as {}; a default json would be
  // written as null, which decodeDictionary refuses.
  json object = json::object();
  for (const auto& [key, v] : dictionary) object[key] = encodeValue(v);
  return object;
}

json encodeValue(const Value& value) {
  return std::visit(
      [](const auto& v) -> json {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Null>) {
          return nullptr;
        } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t> ||
                             std::is_same_v<T, std::string>) {
          return v;
        } else if constexpr (std::is_same_v<T, Array>) {
          // As with dictionaries, an explicit array makes an empty one [] and not null, which
          // would come back as Null.
          json array = json::array();
          for (const Value& element : v) array.push_back(encodeValue(element));
          return array;
        } else if constexpr (std::is_same_v<T, Dictionary>) {
          // The wrapper keeps user keys apart from the tags: a dictionary with the single key
          // "error" travels as {"dictionary":{"error":...}} and cannot be read as a RemoteError.
          return {{"dictionary", encodeDictionary(v)}};
        } else if constexpr (std::is_same_v<T, RemoteError>) {
          return {{"error", {{"domain", v.domain}, {"code", v.code}}}};
        } else {
          return {{"object", {{"class", v.className}, {"fields", encodeDictionary(v.fields)}}}};
        }
      },
      value.storage());
}

std::optional<Value> decodeValue(const json& j, int depth);

std::optional<Dictionary> decodeDictionary(const json& j, int depth) {
  if (!j.is_object()) return std::nullopt;
  Dictionary dictionary;
  for (const auto& [key, element] : j.items()) {
    // The caller has already added one level for the dictionary, so an entry lies two levels below
    // the value that holds it: a dictionary at depth 1 has its entries at depth 3.
    auto v = decodeValue(element, depth + 1);
    if (!v) return std::nullopt;
    dictionary.emplace(key, std::move(*v));
  }
  return dictionary;
}

// Parsed non-negative numbers are stored as unsigned and negative ones as signed, and
// is_number_integer() is true for both. Each form is therefore read separately, and an unsigned
// number above the int64 maximum, such as 18446744073709551615, is refused and does not wrap to
// -1.
std::optional<std::int64_t> decodeInteger(const json& j) {
  if (j.is_number_integer() && !j.is_number_unsigned()) return j.get<std::int64_t>();
  if (j.is_number_unsigned() && j.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
    return std::int64_t(j.get<std::uint64_t>());
  }
  return std::nullopt;
}

// A tagged object has exactly one member naming its kind.
const json* tagged(const json& j, const char* tag) {
  // The size test makes the choice of tag unambiguous: an object with both "error" and "object"
  // matches neither.
  if (j.size() != 1) return nullptr;
  auto it = j.find(tag);
  return it == j.end() ? nullptr : &*it;
}

std::optional<Value> decodeValue(const json& j, int depth) {
  // Checked before looking at the value, so recursion stops at the limit however deep the input
  // goes. Arguments start at depth 1, so seven nested arrays around a string just fit, with the
  // string at depth 8.
  if (depth > kMaxValueDepth) return std::nullopt;
  switch (j.type()) {
    case json::value_t::null:
      return Value(Null{});
    case json::value_t::boolean:
      return Value(j.get<bool>());
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      if (auto i = decodeInteger(j)) return Value(*i);
      return std::nullopt;
    case json::value_t::string:
      return Value(j.get<std::string>());
    case json::value_t::array: {
      Array array;
      for (const json& element : j) {
        auto v = decodeValue(element, depth + 1);
        if (!v) return std::nullopt;
        array.push_back(std::move(*v));
      }
      return Value(std::move(array));
    }
    case json::value_t::object:
      if (const json* d = tagged(j, "dictionary")) {
        if (auto dictionary = decodeDictionary(*d, depth + 1)) return Value(std::move(*dictionary));
      } else if (const json* e = tagged(j, "error")) {
        if (e->is_object() && e->size() == 2 && e->contains("domain") && (*e)["domain"].is_string() &&
            e->contains("code")) {
          if (auto code = decodeInteger((*e)["code"])) return Value(RemoteError{(*e)["domain"].get<std::string>(), *code});
        }
      } else if (const json* o = tagged(j, "object")) {
        if (o->is_object() && o->size() == 2 && o->contains("class") && (*o)["class"].is_string() &&
            o->contains("fields")) {
          if (auto fields = decodeDictionary((*o)["fields"], depth + 1)) {
            return Value(ArchivedObject{(*o)["class"].get<std::string>(), std::move(*fields)});
          }
        }
      }
      // Reached by an object without a known tag and by a tagged one whose content did not decode.
      return std::nullopt;
    default:
      // Floating-point numbers end here, since Value has no alternative for them.
      return std::nullopt;
  }
}

const char* kindName(Message::Kind kind) {
  switch (kind) {
    case Message::Kind::accept:
      return "accept";
    case Message::Kind::call:
      return "call";
    case Message::Kind::reply:
      return "reply";
    case Message::Kind::failure:
      return "failure";
  }
  return "";
}

std::optional<Message::Kind> kindNamed(const std::string& name) {
  // A new kind has to be added to this list as well as to kindName; otherwise it could be sent but
  // would be refused on arrival.
  for (auto kind : {Message::Kind::accept, Message::Kind::call, Message::Kind::reply, Message::Kind::failure}) {
    if (name == kindName(kind)) return kind;
  }
  return std::nullopt;
}

}  // namespace

std::string describe(WireError error) {
  return error == WireError::malformed ? "malformed message" : "frame over the size limit";
}

std::string encodeMessage(const Message& message) {
  json j = {{"kind", kindName(message.kind)}};
  // An accept message consists of its kind alone; decodeMessage would count an id there as an
  // unexpected field.
  if (message.kind != Message::Kind::accept) j["id"] = message.id;
  if (message.kind == Message::Kind::call) {
    j["selector"] = message.selector;
    j["reply"] = message.expectsReply;
  }
  if (message.kind == Message::Kind::call || message.kind == Message::Kind::reply) {
    json arguments = json::array();
    for (const Value& v : message.arguments) arguments.push_back(encodeValue(v));
    j["arguments"] = std::move(arguments);
  }
  if (message.kind == Message::Kind::failure) j["reason"] = message.reason;
  // Program output handed on by a helper need not be valid UTF-8.
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

Result<Message> decodeMessage(std::string_view text) {
  auto parsed = coding::parseJSON(text);
  if (parsed.isFailure() || !parsed->is_object()) return WireError::malformed;
  const json j = std::move(parsed).value();

  // The pointers returned point into j, so they are valid only while it lives; values kept in the
  // message are copied out.
  auto field = [&j](const char* name) -> const json* {
    auto it = j.find(name);
    return it == j.end() ? nullptr : &*it;
  };
  const json* kindField = field("kind");
  if (kindField == nullptr || !kindField->is_string()) return WireError::malformed;
  auto kind = kindNamed(kindField->get<std::string>());
  if (!kind) return WireError::malformed;

  Message message;
  message.kind = *kind;
  // Counts the members this kind must have: 1 for accept, 5 for call, 3 for reply and for failure.
  // Each is added only after it was found, so an equal size at the end proves that nothing else is
  // present.
  std::size_t expectedFields = 1;
  if (*kind != Message::Kind::accept) {
    const json* id = field("id");
    // A negative id is parsed as signed and a fractional one as floating point, so both fail this
    // test.
    if (id == nullptr || !id->is_number_unsigned()) return WireError::malformed;
    message.id = id->get<std::uint64_t>();
    ++expectedFields;
  }
  if (*kind == Message::Kind::call) {
    const json* selector = field("selector");
    const json* reply = field("reply");
    if (selector == nullptr || !selector->is_string() || reply == nullptr || !reply->is_boolean()) {
      return WireError::malformed;
    }
    message.selector = selector->get<std::string>();
    message.expectsReply = reply->get<bool>();
    expectedFields += 2;
  }
  if (*kind == Message::Kind::call || *kind == Message::Kind::reply) {
    const json* arguments = field("arguments");
    if (arguments == nullptr || !arguments->is_array()) return WireError::malformed;
    for (const json& element : *arguments) {
      auto v = decodeValue(element, 1);
      if (!v) return WireError::malformed;
      message.arguments.push_back(std::move(*v));
    }
    ++expectedFields;
  }
  if (*kind == Message::Kind::failure) {
    const json* reason = field("reason");
    if (reason == nullptr || !reason->is_string()) return WireError::malformed;
    message.reason = reason->get<std::string>();
    ++expectedFields;
  }
  if (j.size() != expectedFields) return WireError::malformed;
  return message;
}

Result<std::string> frame(std::string_view payload) {
  // The limit covers the payload without its 4 length bytes, and it also ensures that the cast to
  // 32 bits below loses nothing.
  if (payload.size() > kMaxFrameSize) return WireError::frameTooLarge;
  std::string bytes(4, '\0');
  const auto size = std::uint32_t(payload.size());
  // Highest byte first: a size of 70000 is 0x00011170 and gives the bytes 00 01 11 70.
  for (int i = 0; i < 4; ++i) bytes[i] = char((size >> (24 - 8 * i)) & 0xff);
  bytes.append(payload);
  return bytes;
}

void FrameReader::append(std::string_view bytes) {
  if (!failed_) buffer_.append(bytes);
}

// An empty optional means that more bytes are needed, while a frame of length 0 gives a present,
// empty string. One append can complete several frames, so callers repeat this until the optional
// is empty.
Result<std::optional<std::string>> FrameReader::next() {
  if (failed_) return WireError::frameTooLarge;
  if (buffer_.size() < 4) return std::optional<std::string>();
  std::uint32_t size = 0;
  // Without the cast, a byte of 0x80 or more could be sign-extended where char is signed and
  // overwrite the higher bits.
  for (int i = 0; i < 4; ++i) size = (size << 8) | std::uint8_t(buffer_[i]);
  // Tested as soon as the length is known, so an oversized payload is refused without waiting for
  // it to arrive.
  if (size > kMaxFrameSize) {
    failed_ = true;
    buffer_.clear();
    return WireError::frameTooLarge;
  }
  // The length stays in the buffer and is read again on the next call.
  if (buffer_.size() < 4 + std::size_t(size)) return std::optional<std::string>();
  std::string payload = buffer_.substr(4, size);
  buffer_.erase(0, 4 + std::size_t(size));
  return std::optional<std::string>(std::move(payload));
}

}  // namespace vessora::ipc
