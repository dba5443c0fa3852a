#pragma once

#include <functional>
#include <string_view>

namespace vessora::diagnostics {

enum class Level { debug, info, warning, error };

// One line about the program's own health (a store it cannot open, a peer
// it refused), from code below the logging facade. The facade installs a
// sink at start, which filters by its own level; until then, and in
// programs without it, lines from info up go to standard error and debug
// lines nowhere.
void report(Level level, std::string_view subsystem, std::string_view text);

using Sink = std::function<void(Level level, std::string_view subsystem, std::string_view text)>;
// Replaces the sink; an empty sink restores standard error. A line the sink
// reports while it runs goes to standard error, so a sink that fails in
// the act of writing cannot feed itself.
void setSink(Sink sink);

// A line as it goes out without a sink, for a sink that has nowhere to put it.
void writeToStandardError(std::string_view subsystem, std::string_view text);

}  // namespace vessora::diagnostics
