/*
 * Escapes each text with printableText and reports it under "ipc", `log` as a warning and `note`
 * at debug level.
 */
#include "platform/ipc/log.h"

#include "platform/base/diagnostics.h"
#include "platform/base/printable_text.h"

namespace vessora::ipc::detail {

void log(std::string_view text) { diagnostics::report(diagnostics::Level::warning, "ipc", printableText(text)); }

void note(std::string_view text) { diagnostics::report(diagnostics::Level::debug, "ipc", printableText(text)); }

}  // namespace vessora::ipc::detail
