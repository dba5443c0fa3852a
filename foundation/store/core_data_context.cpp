/*
 * Saves a context on its own queue and sends a failure to diagnostics and to one process-wide
 * reporter.
 */
#include "foundation/store/core_data_context.h"

#include <atomic>

#include "platform/base/diagnostics.h"

namespace vessora {
namespace {

std::atomic<std::shared_ptr<const SaveFailureReporter>>& reporterSlot() {
  // Left alive at exit: the store's queues may still save during shutdown.
  static auto* slot = new std::atomic<std::shared_ptr<const SaveFailureReporter>>();
  return *slot;
}

}  // namespace

void setSaveFailureReporter(SaveFailureReporter reporter) {
  // An empty function is stored as null, so the null check in reportSaveFailure covers it too.
  reporterSlot().store(reporter ? std::make_shared<const SaveFailureReporter>(std::move(reporter)) : nullptr);
}

void reportSaveFailure(const Error& failure) {
  // The loaded pointer keeps the reporter alive during the call, even if another thread replaces
  // it.
  if (auto reporter = reporterSlot().load()) (*reporter)(failure);
}

void saveOrPrintError(store::Context& context) {
  if (auto saved = context.save(); !saved) {
    diagnostics::report(diagnostics::Level::error, "store", saved.error().description());
    reportSaveFailure(saved.error());
  }
}

const std::shared_ptr<CoreDataObserver>& CoreDataContext::observer() {
  if (!observer_) observer_ = CoreDataObserver::make(managedObjectContext);
  return observer_;
}

void CoreDataContext::save(bool wait) {
  if (!managedObjectContext->hasChanges()) return;
  // The block owns the context, so a queued save can run after this CoreDataContext is gone.
  auto context = managedObjectContext;
  auto work = [context] { saveOrPrintError(*context); };
  if (wait) {
    context->performAndWait(work);
  } else {
    context->perform(work);
  }
}

}  // namespace vessora
