#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/appkit/event.h"

namespace vessora::desktop {

// The model's virtual key code for an X key code, by where the key sits on
// the keyboard (X key codes are the kernel's scan codes plus 8 under every
// current server); none for keys the model has no name for.
std::optional<std::uint16_t> virtualKeyCode(std::uint32_t xKeyCode);

// The model's modifier flags for an X modifier state. Control stands for the
// model's command key, the way Linux programs spell their shortcuts; the
// logo key for its control key.
appkit::ModifierFlags modifierFlags(std::uint16_t xState);

// What a key types, as the model's controls expect it: Backspace deletes
// backwards as the model's delete key does, the arrows type nothing, and
// every other key keeps what the keymap made of it.
std::string modelCharacters(std::uint16_t virtualKey, std::string typed);

}  // namespace vessora::desktop
