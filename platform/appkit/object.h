#pragma once

#include <memory>
#include <utility>

namespace vessora::appkit {

// Base of every shared object of the kit (responders, menu items, tracking
// areas, ...). Objects are always held by std::shared_ptr and are created
// through `make`, which runs the two-phase set-up: the constructor first,
// then the overridable `setUp` hook, so that the hook reaches the most
// derived class and may hand out `shared_from_this`.
class Object : public std::enable_shared_from_this<Object> {
 public:
  virtual ~Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  template <typename T, typename... Args>
  friend std::shared_ptr<T> make(Args&&... args);

  template <typename T>
  std::shared_ptr<T> sharedAs() {
    return std::static_pointer_cast<T>(shared_from_this());
  }
  template <typename T>
  std::shared_ptr<const T> sharedAs() const {
    return std::static_pointer_cast<const T>(shared_from_this());
  }

 protected:
  Object() = default;
  // Runs once, right after construction, with the object already shared.
  // Overrides call the inherited one first.
  virtual void setUp() {}
};

template <typename T, typename... Args>
std::shared_ptr<T> make(Args&&... args) {
  auto object = std::make_shared<T>(std::forward<Args>(args)...);
  static_cast<Object&>(*object).setUp();
  return object;
}

}  // namespace vessora::appkit
