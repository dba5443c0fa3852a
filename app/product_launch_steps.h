#pragma once

#include <memory>

#include "app/application_delegate.h"

namespace vessora {

struct ProductServices;

// The launch steps of the application itself. Each step makes its share of
// `services` and hands the builders what they use from it.
LaunchSteps makeProductLaunchSteps(std::shared_ptr<ProductServices> services);

}  // namespace vessora
