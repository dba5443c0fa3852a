#pragma once

#include "platform/store/model.h"

namespace vessora {

// The model "Vessora" of the application's store: Settings, LogRecord and
// NotificationRecord. Later versions may only add entities, optional
// attributes and attributes with defaults, so every store migrates on open.
store::Model applicationModel();

}  // namespace vessora
