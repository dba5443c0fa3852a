#include "platform/keychain/secret_service_backend.h"

#include "platform/keychain/backend_contract.h"

namespace vessora::keychain {
namespace {

// Runs against a real keyring daemon on a private session bus (see
// testing/keychain/with-keyring).
std::shared_ptr<Backend> makeSecretService() { return std::make_shared<SecretServiceBackend>(); }

INSTANTIATE_TEST_SUITE_P(SecretService, BackendContract,
                         ::testing::Values(BackendMaker{"secretService", &makeSecretService}));

}  // namespace
}  // namespace vessora::keychain
