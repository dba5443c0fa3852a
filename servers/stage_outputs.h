#pragma once

#include <optional>

#include "platform/base/result.h"
#include "servers/server_record.h"

namespace vessora {

// How a pipeline stage reads the stage before it from its first dependency.
class FetchingServersOperationOutput {
 public:
  virtual ~FetchingServersOperationOutput() = default;
  virtual std::optional<Result<MainInteractorResult>> result() const = 0;
};

class ConvertingServersOperationOutput {
 public:
  virtual ~ConvertingServersOperationOutput() = default;
  virtual std::optional<MainOperationsResult> result() const = 0;
};

}  // namespace vessora
