#include "platform/keychain/secret_service_backend.h"

#include "platform/keychain/agent_backend.h"
#include "platform/keychain/backend_contract.h"

namespace vessora::keychain {
namespace {

// Runs against a real keyring daemon on a private session bus (see
// testing/keychain/with-keyring).
std::shared_ptr<Backend> makeSecretService() { return std::make_shared<SecretServiceBackend>(); }
// The same store as the application reaches it: through the agent program.
std::shared_ptr<Backend> makeAgent() { return std::make_shared<AgentBackend>(VESSORA_KEYCHAIN_AGENT); }

INSTANTIATE_TEST_SUITE_P(SecretService, BackendContract,
                         ::testing::Values(BackendMaker{"secretService", &makeSecretService},
                                           BackendMaker{"agent", &makeAgent}));

}  // namespace
}  // namespace vessora::keychain
