#include "platform/store/object.h"

#include <array>
#include <cstdint>
#include <type_traits>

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

// A new object is not shared yet: nobody else can take the lock.
void Object::attach(std::shared_ptr<const Entity> entity, ObjectID id, std::weak_ptr<Context> context,
                    ValueList::Ref values) VESSORA_NO_THREAD_SAFETY_ANALYSIS {
  entity_ = std::move(entity);
  id_ = id;
  context_ = std::move(context);
  values_ = std::move(values);
}

StoreError Object::noAttribute(std::string_view key) const {
  return StoreError{StoreError::Kind::badRequest, "no attribute \"" + entity_->name + "." + std::string(key) + "\""};
}

Result<Value> Object::value(std::string_view key) const {
  const int index = entity_->attributeIndex(key);
  if (index < 0) return noAttribute(key);
  return valueAt(index);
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
    values_.assign(static_cast<std::size_t>(index), std::move(value));
  }
  didWrite();
}

namespace {

template <typename T>
constexpr AttributeType kStoredAs = std::is_same_v<T, bool>           ? AttributeType::boolean
                                    : std::is_same_v<T, std::int64_t> ? AttributeType::integer16
                                    : std::is_same_v<T, std::string>  ? AttributeType::string
                                                                      : AttributeType::date;

}  // namespace

template <typename T>
void Object::write(const AttributeKey& key, T&& value) {
  // Straight into its place, with neither a value made to carry it there nor
  // a look at every alternative it might have been.
  const int index = key.indexIn(*entity_);
  if (index < 0 || entity_->attributes[index].type != kStoredAs<std::remove_cvref_t<T>>) return;
  {
    MutexLock lock(valuesLock());
    const auto* same = std::get_if<std::remove_cvref_t<T>>(&(*values_)[index]);
    if (same != nullptr && *same == value) return;
    if (!values_.unique()) values_ = ValueList::make(values_->span());
    values_.template emplace<std::remove_cvref_t<T>>(static_cast<std::size_t>(index), std::forward<T>(value));
  }
  didWrite();
}

void Object::didWrite() {
  // The context ignores writes to an insert it has neither reported nor
  // saved, which carries its latest values anyway. A save clears the mark
  // before it reads the values under this object's lock, so a write that
  // comes too late for that read sees the mark cleared and is recorded.
  if (unreportedMark_.kind() == ChangeMark::Kind::insert) return;
  if (auto context = context_.lock()) context->objectDidChange(*this);
}

void Object::assign(const AttributeKey& key, bool value) { write(key, value); }
void Object::assign(const AttributeKey& key, std::int64_t value) { write(key, value); }
void Object::assign(const AttributeKey& key, std::string&& value) { write(key, std::move(value)); }
void Object::assign(const AttributeKey& key, Date value) { write(key, value); }

void Object::assign(const AttributeKey& key, Value value) {
  // The class and its model are declared together; a mismatch shows in their
  // tests as a value that never sticks.
  const int index = key.indexIn(*entity_);
  if (index < 0 || !fits(value, entity_->attributes[index].type)) return;
  write(index, std::move(value));
}

Value Object::valueAt(int index) const {
  if (index < 0) return {};
  MutexLock lock(valuesLock());
  return (*values_)[index];
}

std::optional<std::string> Object::stringValue(const AttributeKey& key) const {
  auto v = valueAt(key.indexIn(*entity_));
  if (auto* s = std::get_if<std::string>(&v)) return std::move(*s);
  return std::nullopt;
}

std::optional<bool> Object::boolValue(const AttributeKey& key) const {
  auto v = valueAt(key.indexIn(*entity_));
  if (auto* b = std::get_if<bool>(&v)) return *b;
  return std::nullopt;
}

std::optional<std::int64_t> Object::integerValue(const AttributeKey& key) const {
  auto v = valueAt(key.indexIn(*entity_));
  if (auto* i = std::get_if<std::int64_t>(&v)) return *i;
  return std::nullopt;
}

std::optional<Date> Object::dateValue(const AttributeKey& key) const {
  auto v = valueAt(key.indexIn(*entity_));
  if (auto* d = std::get_if<Date>(&v)) return *d;
  return std::nullopt;
}

}  // namespace vessora::store
