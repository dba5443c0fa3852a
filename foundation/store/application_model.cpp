/*
 * Parses the built-in model and ties its entities to their record classes. The parse runs once per
 * process, and each caller gets a copy of the result.
 */
#include "foundation/store/application_model.h"

#include "foundation/store/application_model_file.h"
#include "foundation/store/log_record.h"
#include "foundation/store/notification_record.h"
#include "foundation/store/settings.h"
#include "platform/base/diagnostics.h"
#include "platform/store/model_file.h"
#include "platform/store/object_pool.h"

namespace vessora {
namespace {

template <typename T>
void bind(store::Entity& entity) {
  if (entity.name == T::entityName) {
    // The allocator is rebound to T so that the object and its reference count share one block
    // from the store's allocator.
    entity.makeObject = [](const store::ObjectAllocator<store::Object>& allocator) {
      return std::allocate_shared<T>(store::ObjectAllocator<T>(allocator));
    };
  }
}

}  // namespace

void bindEntityClasses(store::Model& model) {
  // An entity that matches none of these names keeps the makeObject it came with.
  for (auto& entity : model.entities) {
    bind<LogRecord>(entity);
    bind<Settings>(entity);
    bind<NotificationRecord>(entity);
  }
}

store::Model applicationModel() {
  // A failed parse is kept as well: later calls get the same empty model without another try.
  static const store::Model model = [] {
    auto parsed = store::parseModel(kApplicationModelFile, kApplicationModelName);
    if (!parsed) {
      // Built from the model file in the tree; an unusable one fails every
      // store open with `load`.
      diagnostics::report(diagnostics::Level::error, "store", "the built-in model file is not a model");
      return store::Model{kApplicationModelName, {}};
    }
    auto model = std::move(parsed).value();
    bindEntityClasses(model);
    return model;
  }();
  return model;
}

}  // namespace vessora
