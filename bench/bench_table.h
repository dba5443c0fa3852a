// One row of the performance table that scripts/bench gathers from every
// bench program: a line starting with "TABLE" and tab-separated fields, so
// a program's own report can stay as it is around it ("NOTE" lines go under
// the table). A figure is given with the machine's load beside it, because
// most of them move with it.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>

namespace vessora::bench {

// The one-minute load average, as the kernel counts it.
inline double machineLoad() {
  std::ifstream file("/proc/loadavg");
  double load = -1;
  file >> load;
  return load;
}

enum class Verdict { met, missed, invalid };

// ratio <= goal meets a "lower is better" goal; an invalid row is printed
// without a ratio (a peer that did not finish has no figure to set against).
inline Verdict verdictFor(double ratio, double goal) { return ratio <= goal ? Verdict::met : Verdict::missed; }

// measure: what is timed; ours/peer: the figures with their unit ("17.3 ms");
// ratio: ours over peer (ignored for an invalid row); goal: the goal's text
// ("<= 2.0x").
inline void printTableRow(const std::string& measure, const std::string& ours, const std::string& peer, double ratio,
                          const std::string& goal, Verdict verdict) {
  char ratioText[32] = "-";
  if (verdict != Verdict::invalid) std::snprintf(ratioText, sizeof ratioText, "%.2fx", ratio);
  const char* met = verdict == Verdict::met ? "yes" : verdict == Verdict::missed ? "no" : "invalid";
  std::printf("TABLE\t%s\t%s\t%s\t%s\t%s\t%s\t%.1f\n", measure.c_str(), ours.c_str(), peer.c_str(), ratioText,
              goal.c_str(), met, machineLoad());
  std::fflush(stdout);
}

// A row whose goal is a bound on our figure alone, with no peer to set it
// against.
inline void printTableRow(const std::string& measure, const std::string& ours, const std::string& goal, bool met) {
  std::printf("TABLE\t%s\t%s\t-\t-\t%s\t%s\t%.1f\n", measure.c_str(), ours.c_str(), goal.c_str(), met ? "yes" : "no",
              machineLoad());
  std::fflush(stdout);
}

// A line scripts/bench prints under the table: what a row's figures alone
// do not say.
inline void printTableNote(const std::string& text) {
  std::printf("NOTE\t%s\n", text.c_str());
  std::fflush(stdout);
}

}  // namespace vessora::bench
