#pragma once

#include "platform/appkit/text_field.h"

namespace vessora {

// The kit's clickable labels: laid out by constraints, no bezel, no
// background, neither editable nor selectable, no focus ring, wrapping.
void styleAsClickableLabel(appkit::TextField& field);

}  // namespace vessora
