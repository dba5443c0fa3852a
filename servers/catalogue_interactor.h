#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "account/customer.h"
#include "foundation/store/preferred_server_type.h"
#include "platform/base/result.h"
#include "servers/server_record.h"

namespace vessora {

// What the catalogue pipeline needs of the main screen's interactor. The
// pipeline calls these from its own threads; implementations hand over
// copies, so no caller shares the main thread's objects without a lock.
class CatalogueInteractor {
 public:
  using ServersCompletion = std::function<void(Result<MainInteractorResult>)>;

  virtual ~CatalogueInteractor() = default;

  // The grouped catalogue, or the request's error.
  virtual void requestServers(ServersCompletion completion) = 0;
  virtual std::shared_ptr<Server> lastUsedServer() const = 0;
  // Absent when nothing is stored or there is no settings record.
  virtual std::optional<PreferredServerType> preferredServer() const = 0;
  // Absent before the first load and after sign-out.
  virtual std::optional<Customer> customer() const = 0;
};

}  // namespace vessora
