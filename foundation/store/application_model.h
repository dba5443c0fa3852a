#pragma once

#include "platform/store/model.h"

namespace vessora {

// The model "Vessora" of the application's store: Settings, LogRecord and
// NotificationRecord, as the model file the bundle ships describes it
// (this build's copy of that file). Later versions may only add entities,
// optional attributes and attributes with defaults, so every store migrates
// on open.
store::Model applicationModel();

// The name of the application's model and of its file, "Vessora.momd".
inline constexpr const char* kApplicationModelName = "Vessora";

// Binds the entities this code has classes for to those classes.
void bindEntityClasses(store::Model& model);

}  // namespace vessora
