#pragma once

namespace vessora {

// Leaves, in the application's cache folder (the one folder of ours the
// hive reads), the mark by which the next hive to start lifts the packet
// filter this process could not lift as it quits; false when it cannot be
// written. Only the hive that noted this very process as the filter's
// holder heeds it.
bool leaveQuitMark();
// Takes the mark back: the filter was lifted, or this run never held it.
void takeBackQuitMark();

}  // namespace vessora
