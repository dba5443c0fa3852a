#include "platform/keychain/backend.h"

#include <mutex>

#include "platform/keychain/secret_service_backend.h"

namespace vessora::keychain {

namespace {

std::mutex &installedMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<Backend> &installed() {
  static std::shared_ptr<Backend> backend;
  return backend;
}

}  // namespace

std::shared_ptr<Backend> backend() {
  std::lock_guard lock(installedMutex());
  auto &current = installed();
  if (!current) current = std::make_shared<SecretServiceBackend>();
  return current;
}

void setBackend(std::shared_ptr<Backend> backend) {
  std::lock_guard lock(installedMutex());
  installed() = std::move(backend);
}

}  // namespace vessora::keychain
