#pragma once

#include <optional>
#include <string_view>

#include "platform/coding/json_tree.h"
#include "servers/vpn_servers.h"

namespace vessora {

// Reads a catalogue answer straight from the lexer's events into servers,
// with no document tree between: the tree costs several times the lexing on
// a catalogue of thousands of servers. Nothing at the least doubt (malformed
// or unusual text, a key given twice, a value of another type, anything
// beyond `limits`); the tree's reading then decides, errors and all.
std::optional<VPNServers> readCatalogueQuickly(std::string_view text, const coding::JSONLimits& limits);

}  // namespace vessora
