#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace vessora {

// Error types opt in to a readable text by having a `description()` member or
// a free `describe(const E&)` found by argument-dependent lookup; the fallback
// is the type's name. User interfaces never show this text.
template <typename E>
concept HasDescriptionMember = requires(const E& e) {
  { e.description() } -> std::convertible_to<std::string>;
};

template <typename E>
concept HasDescribe = requires(const E& e) {
  { describe(e) } -> std::convertible_to<std::string>;
};

// A failure of any error type, shared and immutable. Copies refer to the same
// error object, so an error passed along a chain is recognisably the one that
// was raised (`isSameObject`), while callers compare by kind with `as<E>()`.
class Error {
 public:
  template <typename E>
    requires(!std::is_same_v<std::decay_t<E>, Error>)
  Error(E&& error)  // NOLINT(google-explicit-constructor): any error type converts
      : model_(std::make_shared<Model<std::decay_t<E>>>(std::forward<E>(error))) {}

  template <typename E>
  const E* as() const {
    return model_->type() == typeid(E) ? &static_cast<const Model<E>*>(model_.get())->value : nullptr;
  }
  template <typename E>
  bool is() const {
    return as<E>() != nullptr;
  }
  // True when `value` is an E equal to this error's value.
  template <typename E>
  bool is(const E& value) const {
    const E* e = as<E>();
    return e != nullptr && *e == value;
  }

  std::string description() const { return model_->description(); }
  const std::type_info& type() const { return model_->type(); }
  bool isSameObject(const Error& other) const { return model_ == other.model_; }

 private:
  struct Concept {
    virtual ~Concept() = default;
    virtual const std::type_info& type() const = 0;
    virtual std::string description() const = 0;
  };
  template <typename E>
  struct Model final : Concept {
    explicit Model(E v) : value(std::move(v)) {}
    const std::type_info& type() const override { return typeid(E); }
    std::string description() const override {
      if constexpr (HasDescriptionMember<E>) {
        return value.description();
      } else if constexpr (HasDescribe<E>) {
        return describe(value);
      } else {
        return typeid(E).name();
      }
    }
    E value;
  };

  std::shared_ptr<const Concept> model_;
};

}  // namespace vessora
