// The keychain agent: serves the application's keychain calls from the
// desktop's Secret Service over the link it was started with (its standard
// input), and ends when the application lets that link go.
#include "platform/keychain/agent_service.h"
#include "platform/keychain/secret_service_backend.h"

int main() {
  vessora::keychain::SecretServiceBackend store;
  vessora::keychain::agent::serve(store, 0);
  return 0;
}
