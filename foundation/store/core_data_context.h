#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "foundation/store/core_data_observer.h"
#include "platform/base/error.h"
#include "platform/base/result.h"
#include "platform/store/context.h"

namespace vessora {

// Runs `context.save()`; a failure is reported on one diagnostics line and
// handed to the save-failure reporter, never to the caller. Call it on the
// context's own queue.
void saveOrPrintError(store::Context& context);

// Hears every failure the stack swallows rather than returns (saves, the
// settings record's fetch), on the thread that met it. None by default; the
// logging layer, which sits above the store, installs one.
using SaveFailureReporter = std::function<void(const Error&)>;
void setSaveFailureReporter(SaveFailureReporter reporter);
void reportSaveFailure(const Error& failure);

// A context paired with its change observer, made on first use. Copies made
// after that share the observer.
class CoreDataContext {
 public:
  explicit CoreDataContext(std::shared_ptr<store::Context> context) : managedObjectContext(std::move(context)) {}

  std::shared_ptr<store::Context> managedObjectContext;

  const std::shared_ptr<CoreDataObserver>& observer();
  void setObserver(std::shared_ptr<CoreDataObserver> observer) { observer_ = std::move(observer); }

  template <typename T>
  std::shared_ptr<T> create() {
    return managedObjectContext->insert<T>();
  }

  template <typename T>
  Result<std::vector<std::shared_ptr<T>>> fetch(const store::FetchRequest& request = T::fetchRequest()) {
    auto found = managedObjectContext->fetch(request);
    if (!found) return found.error();
    std::vector<std::shared_ptr<T>> result;
    result.reserve(found->size());
    for (const auto& object : found.value()) {
      if (auto typed = std::dynamic_pointer_cast<T>(object)) result.push_back(std::move(typed));
    }
    return result;
  }

  void deleteObject(const std::shared_ptr<store::Object>& object) { managedObjectContext->deleteObject(object); }

  // Saves when there are changes: waiting for the save, or queueing it.
  void save(bool wait);

 private:
  std::shared_ptr<CoreDataObserver> observer_;
};

}  // namespace vessora
