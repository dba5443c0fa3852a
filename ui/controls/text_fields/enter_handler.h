#pragma once

#include <functional>
#include <string_view>

namespace vessora {

// What an owner does when the user presses Return in a field; true when it
// handled the key, so the field editor leaves it alone.
using EnterHandler = std::function<bool()>;

// A secure field's answer to its field editor's command: Return goes to the
// handler and, without one, is swallowed so no newline reaches the secret;
// every other command is left to the editor.
bool answerEditorCommand(const EnterHandler& handler, std::string_view command);

}  // namespace vessora
