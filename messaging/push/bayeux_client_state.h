/*
 * Defines the client's session states and a function returning text for one.
 */
#pragma once

namespace vessora {

enum class BayeuxClientState { disconnected, preparing, handshake, connect, connected, error };

const char* describe(BayeuxClientState state);

}  // namespace vessora
