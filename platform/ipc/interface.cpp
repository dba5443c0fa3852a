/*
 * Checks argument lists against declared types, by count and then position by position, and finds
 * methods by selector through an index of positions.
 */
#include "platform/ipc/interface.h"

namespace vessora::ipc {

bool Method::conforms(const Arguments& values, const std::vector<ValueType>& types) {
  if (values.size() != types.size()) return false;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!types[i].matches(values[i])) return false;
  }
  return true;
}

Interface::Interface(std::string name, std::vector<Method> methods) : name_(std::move(name)), methods_(std::move(methods)) {
  // With a repeated selector, emplace keeps the first entry, so lookup finds the earlier method.
  for (std::size_t i = 0; i < methods_.size(); ++i) index_.emplace(methods_[i].selector, i);
}

const Method* Interface::method(std::string_view selector) const {
  auto it = index_.find(selector);
  return it == index_.end() ? nullptr : &methods_[it->second];
}

}  // namespace vessora::ipc
