#pragma once

#include <memory>

#include "foundation/async/emitter.h"

namespace vessora {

namespace appkit {
class TextField;
}

// The line both surfaces of the kill switch, the main screen's row and the
// options pane, show beside a switch stored on whose rules are not in
// place: the switch reads the person's choice, the line says the filter is
// still open.
namespace kill_switch_mark {

// Stored on, and the kill switch has not said its rules hold: it said they
// do not, or has said nothing yet. Without a source nothing is known, and
// nothing is marked.
bool shown(bool storedOn, const Emitter<bool>* enforced);

// The line, hidden, for the surface to place.
std::shared_ptr<appkit::TextField> makeLabel();

}  // namespace kill_switch_mark
}  // namespace vessora
