#pragma once

#include <functional>
#include <string_view>

namespace vessora::push_console {

// The push client's and service's own lines. They go to standard output,
// where whoever runs the program reads them, and never into the log store:
// they follow every socket event and would crowd out the records that
// matter. No line holds a token, a client identifier or a message's text.
void print(std::string_view line);

using Printer = std::function<void(std::string_view line)>;
// Sends the lines to `printer` instead; an empty one restores standard
// output. For tests.
void setPrinter(Printer printer);

}  // namespace vessora::push_console
