#include "platform/store/object.h"

#include <array>
#include <cstdint>

#include "platform/base/thread_annotations.h"
#include "platform/store/context.h"
#include "platform/store/error.h"

namespace vessora::store {
namespace {

// Objects share a fixed set of locks, picked by address, instead of carrying
// one each: a lock of its own is over a quarter of an object's size, and a
// save makes an object per record. Sharing cannot deadlock, since no one
// holds a value lock while taking another.
struct alignas(64) ValuesLock {
  SpinLock lock;
};
constexpr std::size_t kValuesLocks = 64;
std::array<ValuesLock, kValuesLocks> valuesLocks;

}  // namespace

SpinLock& Object::valuesLock() const {
  const auto address = reinterpret_cast<std::uintptr_t>(this);
  return valuesLocks[(address * 0x9E3779B97F4A7C15ull) >> 58].lock;
}

void Object::attach(std::shared_ptr<const Entity> entity, ObjectID id, std::weak_ptr<Context> context,
                    ValueList::Ref values) {
  entity_ = std::move(entity);
  id_ = id;
  context_ = std::move(context);
  MutexLock lock(valuesLock());  // a new object, not shared yet: taken for the analysis
  values_ = std::move(values);
}

StoreError Object::noAttribute(std::string_view key) const {
  return StoreError{StoreError::Kind::badRequest, "no attribute \"" + entity_->name + "." + std::string(key) + "\""};
}

Result<Value> Object::value(std::string_view key) const {
  const int index = entity_->attributeIndex(key);
  if (index < 0) return noAttribute(key);
  MutexLock lock(valuesLock());
  return (*values_)[index];
}

std::vector<Value> Object::values() const {
  MutexLock lock(valuesLock());
  return values_->toVector();
}

ValueList::Ref Object::snapshot() const {
  MutexLock lock(valuesLock());
  return values_;
}

void Object::adopt(ValueList::Ref values) {
  MutexLock lock(valuesLock());
  values_ = std::move(values);
}

Result<Void> Object::setValue(std::string_view key, Value value) {
  const int index = entity_->attributeIndex(key);
  if (index < 0) return noAttribute(key);
  if (!fits(value, entity_->attributes[index].type)) {
    return StoreError{StoreError::Kind::badRequest, "value of the wrong type for \"" + entity_->name + "." + std::string(key) + "\""};
  }
  write(index, std::move(value));
  return Void{};
}

void Object::write(int index, Value&& value) {
  {
    MutexLock lock(valuesLock());
    if ((*values_)[index] == value) return;
    if (!values_.unique()) values_ = ValueList::make(values_->span());
    values_.mutableData()[index] = std::move(value);
  }
  // The context ignores writes to an insert it has neither reported nor
  // saved, which carries its latest values anyway. A save clears the mark
  // before it reads the values under this object's lock, so a write that
  // comes too late for that read sees the mark cleared and is recorded.
  if (unreportedMark_.kind() == ChangeMark::Kind::insert) return;
  if (auto context = context_.lock()) context->objectDidChange(*this);
}

void Object::assign(std::string_view key, Value value) {
  // The class and its model are declared together; a mismatch shows in their
  // tests as a value that never sticks. The value goes straight to its
  // place: a typed write is five per record of a large save, and passing it
  // on through `setValue` moved it once more and built a result for nobody.
  const int index = entity_->attributeIndex(key);
  if (index < 0 || !fits(value, entity_->attributes[index].type)) return;
  write(index, std::move(value));
}

std::optional<std::string> Object::stringValue(std::string_view key) const {
  auto v = value(key);
  if (!v) return std::nullopt;
  if (auto* s = std::get_if<std::string>(&v.value())) return std::move(*s);
  return std::nullopt;
}

std::optional<bool> Object::boolValue(std::string_view key) const {
  auto v = value(key);
  if (!v) return std::nullopt;
  if (auto* b = std::get_if<bool>(&v.value())) return *b;
  return std::nullopt;
}

std::optional<std::int64_t> Object::integerValue(std::string_view key) const {
  auto v = value(key);
  if (!v) return std::nullopt;
  if (auto* i = std::get_if<std::int64_t>(&v.value())) return *i;
  return std::nullopt;
}

std::optional<Date> Object::dateValue(std::string_view key) const {
  auto v = value(key);
  if (!v) return std::nullopt;
  if (auto* d = std::get_if<Date>(&v.value())) return *d;
  return std::nullopt;
}

}  // namespace vessora::store
