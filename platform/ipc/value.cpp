/*
 * Compares message values and checks one value's shape against a declared ValueType, going down
 * from arrays and dictionaries to their elements and keeping no state between calls.
 */
#include "platform/ipc/value.h"

#include <algorithm>

namespace vessora::ipc {

std::string RemoteError::description() const { return domain + " " + std::to_string(code); }

bool operator==(const ArchivedObject& a, const ArchivedObject& b) {
  return a.className == b.className && a.fields == b.fields;
}

// Variants compare the held alternative before its content, so Value(true) and
// Value(std::int64_t{1}) differ.
bool operator==(const Value& a, const Value& b) { return a.storage_ == b.storage_; }

namespace {

// An empty array passes, since no element breaks the rule; a value that is not an array fails.
bool isStringArray(const Value& value) {
  const Array* array = value.getIf<Array>();
  return array != nullptr &&
         std::all_of(array->begin(), array->end(), [](const Value& v) { return v.holds<std::string>(); });
}

}  // namespace

bool ValueType::matches(const Value& value) const {
  switch (kind) {
    case Kind::boolean:
      return value.holds<bool>();
    case Kind::integer:
      return value.holds<std::int64_t>();
    case Kind::string:
      return value.holds<std::string>();
    case Kind::stringArray:
      return isStringArray(value);
    case Kind::stringArrayDictionary: {
      const Dictionary* dictionary = value.getIf<Dictionary>();
      return dictionary != nullptr && std::all_of(dictionary->begin(), dictionary->end(),
                                                  [](const auto& entry) { return isStringArray(entry.second); });
    }
    // Null stands for "no error" here, so it matches as well as a RemoteError does.
    case Kind::optionalError:
      return value.holds<Null>() || value.holds<RemoteError>();
    case Kind::objectArray: {
      const Array* array = value.getIf<Array>();
      // The class name must be equal exactly. The object's fields are not looked at, so a match
      // says nothing about them.
      return array != nullptr && std::all_of(array->begin(), array->end(), [this](const Value& v) {
               const ArchivedObject* object = v.getIf<ArchivedObject>();
               return object != nullptr && object->className == className;
             });
    }
  }
  return false;
}

}  // namespace vessora::ipc
