#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/async/emitter.h"
#include "vpn/kill_switch/kill_switch_filter.h"

namespace vessora {

namespace appkit {
class TextField;
}

// The line both surfaces of the kill switch, the main screen's row and the
// options pane, show while the filter is not what their switch reads: the
// switch reads the person's choice, the line says what the filter does
// instead.
namespace kill_switch_mark {

// The line's text beside a switch that reads `storedOn`: on, and the
// kill switch has not said its rules are in place (it said they are not,
// or has said nothing yet); off, and the filter holds, or may still hold,
// the last rules. None where they agree; without a source nothing is
// known, and nothing is marked.
std::optional<std::string> line(bool storedOn, const Emitter<KillSwitchFilter>* filter);

// The line, hidden, for the surface to place.
std::shared_ptr<appkit::TextField> makeLabel();
// Shows `text` in the label, or hides it.
void show(appkit::TextField& label, const std::optional<std::string>& text);

}  // namespace kill_switch_mark
}  // namespace vessora
