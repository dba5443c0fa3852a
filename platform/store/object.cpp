#include "platform/store/object.h"

#include <cassert>

#include "platform/store/context.h"

namespace vessora::store {

void Object::attach(std::shared_ptr<const Entity> entity, ObjectID id, std::weak_ptr<Context> context,
                    std::shared_ptr<const Values> values) {
  entity_ = std::move(entity);
  id_ = id;
  context_ = std::move(context);
  values_ = std::move(values);
}

int Object::indexOf(std::string_view key) const {
  const int index = entity_->attributeIndex(key);
  assert(index >= 0 && "no such attribute");
  return index;
}

Value Object::value(std::string_view key) const {
  const int index = indexOf(key);
  std::lock_guard lock(mutex_);
  return (*values_)[index];
}

std::vector<Value> Object::values() const {
  std::lock_guard lock(mutex_);
  return *values_;
}

std::shared_ptr<const Object::Values> Object::snapshot() const {
  std::lock_guard lock(mutex_);
  writable_ = nullptr;
  return values_;
}

void Object::adopt(std::shared_ptr<const Values> values) {
  std::lock_guard lock(mutex_);
  values_ = std::move(values);
  writable_ = nullptr;
}

void Object::setValue(std::string_view key, Value value) {
  const int index = indexOf(key);
  assert(fits(value, entity_->attributes[index].type) && "value of the wrong type");
  {
    std::lock_guard lock(mutex_);
    if ((*values_)[index] == value) return;
    if (writable_ == nullptr) {
      auto copy = std::make_shared<Values>(*values_);
      writable_ = copy.get();
      values_ = std::move(copy);
    }
    (*writable_)[index] = std::move(value);
  }
  // The context ignores writes to an insert it has neither reported nor
  // saved, which carries its latest values anyway. A save clears the mark
  // before it reads the values under this object's lock, so a write that
  // comes too late for that read sees the mark cleared and is recorded.
  if (unreportedMark_.kind() == ChangeMark::Kind::insert) return;
  if (auto context = context_.lock()) context->objectDidChange(*this);
}

std::optional<std::string> Object::stringValue(std::string_view key) const {
  Value v = value(key);
  if (auto* s = std::get_if<std::string>(&v)) return std::move(*s);
  return std::nullopt;
}

std::optional<bool> Object::boolValue(std::string_view key) const {
  Value v = value(key);
  if (auto* b = std::get_if<bool>(&v)) return *b;
  return std::nullopt;
}

std::optional<std::int64_t> Object::integerValue(std::string_view key) const {
  Value v = value(key);
  if (auto* i = std::get_if<std::int64_t>(&v)) return *i;
  return std::nullopt;
}

std::optional<Date> Object::dateValue(std::string_view key) const {
  Value v = value(key);
  if (auto* d = std::get_if<Date>(&v)) return *d;
  return std::nullopt;
}

}  // namespace vessora::store
