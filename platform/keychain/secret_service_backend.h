#pragma once

#include <mutex>

#include "platform/keychain/backend.h"

namespace vessora::keychain {

// Items in the desktop's Secret Service (the user's login keyring), kept
// under a schema of their own so that look-ups never reach the secrets of
// other programs. The persistent reference of an item is its object path.
class SecretServiceBackend final : public Backend {
 public:
  Status add(const Attributes &attributes, const Data &value) override;
  Status update(const Query &query, const Data &value, std::optional<Accessibility> accessible) override;
  Found copyMatching(const Query &query) override;
  Status remove(const Query &query) override;
  // The session bus, the service's proxies and its encrypted session: the
  // library keeps them for every later call of the process.
  void open() override;

 private:
  // The library's proxies are not meant to be driven from several threads at
  // once.
  std::mutex mutex_;
};

}  // namespace vessora::keychain
