#pragma once

#include "app/application_delegate.h"

namespace vessora {

// The launch steps of the application itself, over the process's shared
// services.
LaunchSteps makeProductLaunchSteps();

// Whether the process's session has a signed-in record.
bool sessionIsSignedIn();

}  // namespace vessora
