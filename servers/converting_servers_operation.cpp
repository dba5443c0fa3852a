/*
 * Copies the fetch stage's outcome, builds records from it, picks the best and then the selected
 * one, and publishes all of it together under the mutex. An early exit from main() leaves the
 * result empty.
 */
#include "servers/converting_servers_operation.h"

#include "platform/base/thread_annotations.h"
#include "servers/record_choice.h"

namespace vessora {

ConvertingServersOperation::ConvertingServersOperation(std::shared_ptr<CatalogueInteractor> interactor)
    : interactor_(std::move(interactor)) {}

std::optional<MainOperationsResult> ConvertingServersOperation::result() const {
  MutexLock lock(mutex_);
  return result_;
}

void ConvertingServersOperation::main() {
  const auto dependencies = this->dependencies();
  if (dependencies.empty()) return;
  // The fetch stage must be the first dependency; one in a later place is not looked for.
  const auto* fetch = dynamic_cast<const FetchingServersOperationOutput*>(dependencies.front().get());
  if (!fetch) return;
  const auto fetched = fetch->result();
  if (!fetched || fetched->isFailure()) return;

  const auto records = buildRecords(fetched->value().serverGroups);
  const SelectionInputs inputs{interactor_->preferredServer(), interactor_->lastUsedServer(),
                               interactor_->customer()};
  const auto& geoLocation = fetched->value().geoLocation;
  auto best = bestRecord(records, geoLocation, inputs.customer);
  auto selected = selectedRecord(records, best, inputs);

  // Taken only now, so that result() is not blocked while the records are built.
  MutexLock lock(mutex_);
  result_ = MainOperationsResult{records, MainRecordsContext{geoLocation, std::move(best), std::move(selected)}};
}

}  // namespace vessora
