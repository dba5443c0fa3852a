#pragma once

namespace vessora {

// What the packet filter holds, as far as the kill switch learnt it from
// the hive. The switch's two surfaces read it beside the stored choice and
// say so wherever the two part.
enum class KillSwitchFilter {
  // Lifted, or never closed by this run.
  open,
  // The hive put the rules of a switch on in place, and nothing asked
  // since changed that.
  closed,
  // It may hold rules the hive was given, and no answer since says
  // whether: a change is under way, or the hive went away or stopped
  // answering.
  unsettled,
};

}  // namespace vessora
