#pragma once

#include <vector>

#include "platform/base/thread_annotations.h"
#include "platform/keychain/backend.h"

namespace vessora::keychain {

// Items held in memory, for tests. A test can make the next store fail to see
// how callers cope, or override a call to watch what reaches the store.
class InMemoryBackend : public Backend {
 public:
  Status add(const Attributes &attributes, const Data &value) override;
  Status update(const Query &query, const Data &value, std::optional<Accessibility> accessible) override;
  Found copyMatching(const Query &query) override;
  Status remove(const Query &query) override;

  // The next add or update returns `status` and changes nothing.
  void failNextStore(Status status);
  std::size_t count() const;

 private:
  struct Item {
    Attributes attributes;
    Data value;
    Data persistentRef;
  };
  bool takeFailure(Status &status) VESSORA_REQUIRES(mutex_);
  bool selects(const Query &query, const Item &item) const;

  mutable Mutex mutex_;
  std::vector<Item> items_ VESSORA_GUARDED_BY(mutex_);
  std::uint64_t nextRef_ VESSORA_GUARDED_BY(mutex_) = 1;
  std::optional<Status> failure_ VESSORA_GUARDED_BY(mutex_);
};

}  // namespace vessora::keychain
