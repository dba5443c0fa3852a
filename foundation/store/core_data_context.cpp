#include "foundation/store/core_data_context.h"

#include <iostream>

namespace vessora {

void saveOrPrintError(store::Context& context) {
  if (auto saved = context.save(); !saved) std::cout << saved.error().description() << std::endl;
}

const std::shared_ptr<CoreDataObserver>& CoreDataContext::observer() {
  if (!observer_) observer_ = CoreDataObserver::make(managedObjectContext);
  return observer_;
}

void CoreDataContext::save(bool wait) {
  if (!managedObjectContext->hasChanges()) return;
  auto context = managedObjectContext;
  auto work = [context] { saveOrPrintError(*context); };
  if (wait) {
    context->performAndWait(work);
  } else {
    context->perform(work);
  }
}

}  // namespace vessora
