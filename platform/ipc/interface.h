#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ipc/value.h"

namespace vessora::ipc {

// One method of an interface. A method without `reply` takes no reply block:
// the caller sends and forgets.
struct Method {
  std::string selector;
  std::vector<ValueType> arguments;
  std::optional<std::vector<ValueType>> reply;

  bool acceptsArguments(const Arguments& values) const { return conforms(values, arguments); }
  bool acceptsReply(const Arguments& values) const { return reply && conforms(values, *reply); }

 private:
  static bool conforms(const Arguments& values, const std::vector<ValueType>& types);
};

// The methods one side of a connection exports or expects of the other.
class Interface {
 public:
  Interface() = default;
  Interface(std::string name, std::vector<Method> methods);

  const std::string& name() const { return name_; }
  const Method* method(std::string_view selector) const;
  const std::vector<Method>& methods() const { return methods_; }

 private:
  std::string name_;
  std::vector<Method> methods_;
  std::map<std::string, std::size_t, std::less<>> index_;
};

}  // namespace vessora::ipc
