#include "ui/controls/text_fields/enter_handler.h"

namespace vessora {

bool answerEditorCommand(const EnterHandler& handler, std::string_view command) {
  if (command != "insertNewline:") return false;
  if (!handler) return true;
  // A copy: the handler may replace or drop the field's handler while it runs.
  EnterHandler run = handler;
  return run();
}

}  // namespace vessora
