#include "platform/keychain/backend.h"

#include "platform/base/thread_annotations.h"
#include "platform/keychain/agent_backend.h"

namespace vessora::keychain {

namespace {

struct Installed {
  Mutex mutex;
  std::shared_ptr<Backend> backend VESSORA_GUARDED_BY(mutex);
};

// Never destroyed: the keychain is opened and read ahead on workers at
// launch, and a program told to quit right away exits while they run.
Installed &installed() {
  static auto *const slot = new Installed;
  return *slot;
}

}  // namespace

std::shared_ptr<Backend> backend() {
  MutexLock lock(installed().mutex);
  auto &current = installed().backend;
  if (!current) current = std::make_shared<AgentBackend>(bundledAgent());
  return current;
}

void setBackend(std::shared_ptr<Backend> backend) {
  MutexLock lock(installed().mutex);
  installed().backend = std::move(backend);
}

}  // namespace vessora::keychain
