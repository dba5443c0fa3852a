#pragma once

#include "app/application_delegate.h"

namespace vessora {

// The launch steps of the application itself, over the process's shared
// services.
LaunchSteps makeProductLaunchSteps();

}  // namespace vessora
