// Serves an in-memory store as the keychain agent serves the real one, for
// the tests of the application's side of the link.
#include "platform/keychain/agent_service.h"
#include "platform/keychain/memory_backend.h"

int main() {
  vessora::keychain::InMemoryBackend store;
  vessora::keychain::agent::serve(store, 0);
  return 0;
}
