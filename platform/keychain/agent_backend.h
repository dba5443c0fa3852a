#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "platform/base/descriptor.h"
#include "platform/base/thread_annotations.h"
#include "platform/keychain/agent_wire.h"
#include "platform/keychain/backend.h"

namespace vessora::keychain {

// The store as a small program of its own serves it (keychain-agent, beside
// the application): the keyring's client, its bus connection and its threads
// live there, and only while the keychain is in use. The agent is started at
// the first call and let go once no call came for `idle`; the next call
// starts it again. Calls are served one at a time, in order.
class AgentBackend final : public Backend, public std::enable_shared_from_this<AgentBackend> {
 public:
  explicit AgentBackend(std::filesystem::path program, std::chrono::milliseconds idle = std::chrono::seconds(5));
  ~AgentBackend() override;
  AgentBackend(const AgentBackend &) = delete;
  AgentBackend &operator=(const AgentBackend &) = delete;

  Status add(const Attributes &attributes, const Data &value) override;
  Status update(const Query &query, const Data &value, std::optional<Accessibility> accessible) override;
  Found copyMatching(const Query &query) override;
  Status remove(const Query &query) override;
  // Starts the agent and has it open its link to the store.
  void open() override;

  // The running agent's process, or -1 when none runs.
  pid_t agentProcess() const;

 private:
  Found call(const agent::Request &request);
  bool startAgent() VESSORA_REQUIRES(mutex_);
  void letGo() VESSORA_REQUIRES(mutex_);
  void letGoIfIdle(std::uint64_t callNumber);

  const std::filesystem::path program_;
  const std::chrono::milliseconds idle_;
  mutable Mutex mutex_;
  Descriptor link_ VESSORA_GUARDED_BY(mutex_);
  pid_t agent_ VESSORA_GUARDED_BY(mutex_) = -1;
  std::uint64_t calls_ VESSORA_GUARDED_BY(mutex_) = 0;
};

// Where the application's own agent is: beside the running program.
std::filesystem::path bundledAgent();

}  // namespace vessora::keychain
