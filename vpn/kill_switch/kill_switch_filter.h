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
  // Asked to change and not confirmed yet, or left behind by a hive that
  // went away or stopped answering: it may hold the last rules it had.
  unsettled,
};

}  // namespace vessora
