#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace vessora::ipc {

class Value;
using Array = std::vector<Value>;
using Dictionary = std::map<std::string, Value>;

// An error as it crosses the link: only its domain and code travel.
struct RemoteError {
  std::string domain;
  std::int64_t code = 0;

  friend bool operator==(const RemoteError&, const RemoteError&) = default;
  std::string description() const;
};

// A keyed archive of one object: its class name and its encoded fields. The
// receiver decides from the class name whether it admits the object.
struct ArchivedObject {
  std::string className;
  Dictionary fields;

  friend bool operator==(const ArchivedObject&, const ArchivedObject&);
};

struct Null {
  friend bool operator==(Null, Null) { return true; }
};

// One argument or reply value of a message.
class Value {
 public:
  using Storage = std::variant<Null, bool, std::int64_t, std::string, Array, Dictionary, RemoteError, ArchivedObject>;

  Value() = default;
  Value(Null) {}                                       // NOLINT
  Value(bool v) : storage_(v) {}                       // NOLINT
  Value(std::int64_t v) : storage_(v) {}               // NOLINT
  Value(int v) : storage_(std::int64_t{v}) {}          // NOLINT
  Value(std::string v) : storage_(std::move(v)) {}     // NOLINT
  Value(const char* v) : storage_(std::string(v)) {}   // NOLINT
  Value(Array v) : storage_(std::move(v)) {}           // NOLINT
  Value(Dictionary v) : storage_(std::move(v)) {}      // NOLINT
  Value(RemoteError v) : storage_(std::move(v)) {}     // NOLINT
  Value(ArchivedObject v) : storage_(std::move(v)) {}  // NOLINT

  template <typename T>
  bool holds() const {
    return std::holds_alternative<T>(storage_);
  }
  template <typename T>
  const T* getIf() const {
    return std::get_if<T>(&storage_);
  }
  template <typename T>
  const T& get() const {
    return std::get<T>(storage_);
  }
  const Storage& storage() const { return storage_; }

  friend bool operator==(const Value&, const Value&);

 private:
  Storage storage_;
};

using Arguments = std::vector<Value>;

// What a method expects in one argument or reply position. Receivers check
// every message against these before any handler sees it.
struct ValueType {
  enum class Kind { boolean, integer, string, stringArray, stringArrayDictionary, optionalError, objectArray };
  Kind kind;
  // The admitted class of `objectArray` elements.
  std::string className;

  bool matches(const Value& value) const;
};

}  // namespace vessora::ipc
