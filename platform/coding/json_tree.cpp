#include "platform/coding/json_tree.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vessora::coding {
namespace {

using Json = nlohmann::ordered_json;
using Members = Json::object_t;

DecodingError tooDeep(const JSONLimits& limits) {
  return DecodingError{DecodingError::Kind::dataCorrupted, {},
                       "The given data nests deeper than " + std::to_string(limits.depth) + " levels."};
}

DecodingError tooManyValues(const JSONLimits& limits) {
  return DecodingError{DecodingError::Kind::dataCorrupted, {},
                       "The given data holds more than " + std::to_string(limits.values) + " values."};
}

DecodingError notJSON(const nlohmann::json::exception& error) {
  // The parser's own text quotes the input, which may hold secrets; the
  // position is enough to find the fault.
  if (const auto* parse = dynamic_cast<const nlohmann::json::parse_error*>(&error)) {
    return DecodingError{DecodingError::Kind::dataCorrupted, {},
                         "The given data was not valid JSON (error at byte " + std::to_string(parse->byte) + ")."};
  }
  return DecodingError{DecodingError::Kind::dataCorrupted, {}, "The given data was not valid JSON."};
}

// Below this many members, comparing every pair is cheaper than sorting.
constexpr std::size_t kPairwiseLimit = 16;

bool repeatsAKey(const Members& members) {
  if (members.size() <= kPairwiseLimit) {
    for (auto a = members.begin(); a != members.end(); ++a) {
      for (auto b = std::next(a); b != members.end(); ++b) {
        if (a->first == b->first) return true;
      }
    }
    return false;
  }
  std::vector<std::string_view> keys;
  keys.reserve(members.size());
  for (const auto& member : members) keys.emplace_back(member.first);
  std::sort(keys.begin(), keys.end());
  return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
}

// A member's key is const, so the vector's own growth copies every member
// whole, value and all: at its second key, the catalogue's root would copy
// the entire server list. Growing by hand moves the values and copies only
// the keys.
void makeRoomForAMember(Members& members) {
  if (members.size() < members.capacity()) return;
  Members grown;
  grown.reserve(std::max<std::size_t>(4, members.capacity() * 2));
  for (auto& member : members) grown.emplace_back(std::move(member));
  members = std::move(grown);
}

void keepLastValueOfRepeatedKeys(Members& members) {
  if (members.size() < 2 || !repeatsAKey(members)) return;
  Members unique;
  unique.reserve(members.size());
  std::unordered_map<std::string_view, std::size_t> placeOf;  // views into `members`, left untouched
  for (auto& [key, value] : members) {
    const auto [place, isNew] = placeOf.emplace(key, unique.size());
    if (isNew) {
      unique.emplace_back(key, std::move(value));
    } else {
      std::next(unique.begin(), static_cast<std::ptrdiff_t>(place->second))->second = std::move(value);
    }
  }
  members = std::move(unique);
}

// Builds the tree from the parser's events. Members are appended without a
// lookup; repeats are settled once an object is complete.
class TreeBuilder {
 public:
  TreeBuilder(Json& root, JSONLimits limits) : root_(root), limits_(limits) {}

  // What stopped the parse early, if the limits did.
  std::optional<DecodingError> exceeded;

  bool null() { return add(nullptr); }
  bool boolean(bool value) { return add(value); }
  bool number_integer(Json::number_integer_t value) { return add(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return add(value); }
  bool number_float(Json::number_float_t value, const Json::string_t&) { return add(value); }
  bool string(Json::string_t& value) { return add(std::move(value)); }
  bool binary(Json::binary_t& value) { return add(std::move(value)); }

  bool start_object(std::size_t) { return open(Json::value_t::object); }
  bool key(Json::string_t& key) {
    auto& members = open_.back()->get_ref<Members&>();
    makeRoomForAMember(members);
    members.emplace_back(std::move(key), nullptr);
    member_ = &members.back().second;
    return true;
  }
  bool end_object() {
    keepLastValueOfRepeatedKeys(open_.back()->get_ref<Members&>());
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return open(Json::value_t::array); }
  bool end_array() {
    open_.pop_back();
    return true;
  }

  template <typename Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    throw error;
  }

 private:
  template <typename Value>
  Json* place(Value&& value) {
    if (open_.empty()) {
      root_ = Json(std::forward<Value>(value));
      return &root_;
    }
    if (open_.back()->is_array()) {
      auto& elements = open_.back()->get_ref<Json::array_t&>();
      elements.emplace_back(std::forward<Value>(value));
      return &elements.back();
    }
    *member_ = Json(std::forward<Value>(value));
    return member_;
  }

  template <typename Value>
  bool add(Value&& value) {
    if (!count()) return false;
    place(std::forward<Value>(value));
    return true;
  }

  bool open(Json::value_t type) {
    if (!count()) return false;
    if (open_.size() >= limits_.depth) {
      exceeded = tooDeep(limits_);
      return false;
    }
    open_.push_back(place(type));
    return true;
  }

  bool count() {
    if (++values_ <= limits_.values) return true;
    exceeded = tooManyValues(limits_);
    return false;
  }

  Json& root_;
  const JSONLimits limits_;
  std::size_t values_ = 0;
  std::vector<Json*> open_;  // the objects and arrays not yet closed, innermost last
  Json* member_ = nullptr;   // the value slot of the key just read
};

// A string the quick lexer accepts but the full parser would not: an
// escaped lone low surrogate comes out as the three bytes of a surrogate,
// which is not UTF-8. Raw bytes were checked as they were read.
bool holdsASurrogate(const char* text, std::size_t length) {
  for (const char* at = static_cast<const char*>(std::memchr(text, '\xED', length)); at != nullptr;
       at = static_cast<const char*>(std::memchr(at + 1, '\xED', length - static_cast<std::size_t>(at + 1 - text)))) {
    if (at + 1 < text + length && static_cast<unsigned char>(at[1]) >= 0xA0) return true;
  }
  return false;
}

// Whether `text` is UTF-8 without overlong forms, surrogates or code points
// beyond U+10FFFF. JSON is mostly ASCII: eight bytes are passed at a time.
bool isUtf8(std::string_view text) {
  const auto* at = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = at + text.size();
  const auto following = [&](std::size_t count, unsigned char low, unsigned char high) {
    if (static_cast<std::size_t>(end - at) <= count || at[1] < low || at[1] > high) return false;
    for (std::size_t i = 2; i <= count; ++i) {
      if ((at[i] & 0xC0) != 0x80) return false;
    }
    at += count + 1;
    return true;
  };
  while (at < end) {
    std::uint64_t eight;
    if (end - at >= 8 && (std::memcpy(&eight, at, 8), (eight & 0x8080808080808080ULL) == 0)) {
      at += 8;
      continue;
    }
    const unsigned char lead = *at;
    bool valid;
    if (lead < 0x80) {
      ++at;
      valid = true;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      valid = following(1, 0x80, 0xBF);
    } else if (lead == 0xE0) {
      valid = following(2, 0xA0, 0xBF);
    } else if (lead == 0xED) {
      valid = following(2, 0x80, 0x9F);
    } else if (lead >= 0xE1 && lead <= 0xEF) {
      valid = following(2, 0x80, 0xBF);
    } else if (lead == 0xF0) {
      valid = following(3, 0x90, 0xBF);
    } else if (lead >= 0xF1 && lead <= 0xF3) {
      valid = following(3, 0x80, 0xBF);
    } else if (lead == 0xF4) {
      valid = following(3, 0x80, 0x8F);
    } else {
      valid = false;
    }
    if (!valid) return false;
  }
  return true;
}

// Whether `text` escapes a code point from U+D000 to U+DFFF, the only
// escapes that can make a surrogate; most texts have none, and their
// strings need no look.
bool escapesNearSurrogates(std::string_view text) {
  for (std::size_t at = text.find('\\'); at != std::string_view::npos; at = text.find('\\', at + 2)) {
    if (at + 2 < text.size() && text[at + 1] == 'u' && (text[at + 2] == 'd' || text[at + 2] == 'D')) return true;
  }
  return false;
}

// Feeds the tree builder from RapidJSON's lexer, several times quicker than
// nlohmann's on the catalogue and on every push frame. It stops at anything
// it doubts; the full parser then reads the text again and has the last
// word, so both accept and refuse the same texts with the same errors.
class QuickLexerFeed {
 public:
  QuickLexerFeed(TreeBuilder& builder, bool checkSurrogates) : builder_(builder), checkSurrogates_(checkSurrogates) {}

  bool Null() { return builder_.null(); }
  bool Bool(bool value) { return builder_.boolean(value); }
  // nlohmann keeps negative integers signed and the others unsigned.
  bool Int(int value) { return builder_.number_integer(value); }
  bool Int64(std::int64_t value) { return builder_.number_integer(value); }
  bool Uint(unsigned value) { return builder_.number_unsigned(value); }
  bool Uint64(std::uint64_t value) { return builder_.number_unsigned(value); }
  bool Double(double value) { return builder_.number_float(value, noText_); }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    if (checkSurrogates_ && holdsASurrogate(text, length)) return false;
    Json::string_t value(text, length);
    return builder_.string(value);
  }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    if (checkSurrogates_ && holdsASurrogate(text, length)) return false;
    Json::string_t key(text, length);
    return builder_.key(key);
  }
  bool StartObject() { return builder_.start_object(0); }
  bool EndObject(rapidjson::SizeType) { return builder_.end_object(); }
  bool StartArray() { return builder_.start_array(0); }
  bool EndArray(rapidjson::SizeType) { return builder_.end_array(); }

 private:
  TreeBuilder& builder_;
  const bool checkSurrogates_;
  const Json::string_t noText_;
};

// Strict JSON, numbers rounded exactly as strtod rounds them. The text's
// UTF-8 is checked beforehand, quicker than the lexer checks it.
constexpr unsigned kQuickLexerFlags = rapidjson::kParseFullPrecisionFlag;

}  // namespace

Result<Json> parseJSONTree(std::string_view text, JSONLimits limits) {
  if (isUtf8(text)) {
    Json root;
    TreeBuilder builder(root, limits);
    QuickLexerFeed feed(builder, escapesNearSurrogates(text));
    rapidjson::MemoryStream bytes(text.data(), text.size());
    rapidjson::Reader reader;
    if (!reader.Parse<kQuickLexerFlags>(bytes, feed).IsError()) return root;
    if (builder.exceeded) return *builder.exceeded;
  }
  Json root;
  TreeBuilder builder(root, limits);
  try {
    // Only the limits stop the builder; malformed text throws.
    if (!Json::sax_parse(text.begin(), text.end(), &builder)) return *builder.exceeded;
  } catch (const Json::exception& error) {
    return notJSON(error);
  }
  return root;
}

bool lexesAsTree(std::string_view text) { return isUtf8(text) && !escapesNearSurrogates(text); }

Result<nlohmann::json> parseJSON(std::string_view text, JSONLimits limits) {
  std::size_t values = 0;
  std::optional<DecodingError> exceeded;
  // Returning false from the callback would only drop the value: throwing is
  // what stops the parser.
  struct Stop {};
  const auto bound = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
    using Event = nlohmann::json::parse_event_t;
    if (event == Event::object_start || event == Event::array_start || event == Event::value) {
      if (++values > limits.values) exceeded = tooManyValues(limits);
      if (event != Event::value && static_cast<std::size_t>(depth) >= limits.depth) exceeded = tooDeep(limits);
      if (exceeded) throw Stop{};
    }
    return true;
  };
  try {
    return nlohmann::json::parse(text, bound);
  } catch (const Stop&) {
    return *exceeded;
  } catch (const nlohmann::json::exception& error) {
    return notJSON(error);
  }
}

}  // namespace vessora::coding
