#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace vessora {

// `text` with every control character written out as an escape, so that a
// value from outside (a program path, a method name, a peer's failure
// reason) cannot start a new log line or drive a terminal: newline, carriage
// return and tab become "\n", "\r" and "\t", every other C0 character, DEL
// and the C1 characters (UTF-8 U+0080 to U+009F) become "\xNN" (or
// "\u00NN"). Everything else, backslashes included, is kept as it is, so the
// escaping is idempotent: a line escaped at two sinks on its way out reads
// the same as one escaped once. Every sink of a daemon's log applies it.
std::string printableText(std::string_view text);

// `text` with `&`, `<` and `>` written as entities, so a value placed in
// markup (an XML file we write, a notice body the desktop reads as markup)
// stays the text it is.
std::string markupEscaped(std::string_view text);

// Writes one log line to `stream`, its control characters escaped
// (printableText), so no value in it can forge a line.
void writeLogLine(std::FILE* stream, const std::string& text);

}  // namespace vessora
