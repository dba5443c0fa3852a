#pragma once

#include <memory>
#include <optional>

#include "platform/keychain/item.h"

namespace vessora::keychain {

// A store of generic-password items. Every call is one whole operation that
// either happens or leaves the store as it was.
class Backend {
 public:
  virtual ~Backend() = default;

  // Adds an item; duplicateItem when one with the same identity exists.
  virtual Status add(const Attributes &attributes, const Data &value) = 0;
  // Replaces the value (and the accessibility, when given) of every matching
  // item in place; itemNotFound when nothing matches.
  virtual Status update(const Query &query, const Data &value, std::optional<Accessibility> accessible) = 0;
  virtual Found copyMatching(const Query &query) = 0;
  // Removes every matching item; itemNotFound when nothing matches.
  virtual Status remove(const Query &query) = 0;
  // Opens the link to the store ahead of the first item call, so that call
  // does not wait for it; the calls above open it themselves when it is not.
  virtual void open() {}
};

// The process's store: the desktop's Secret Service, through the agent
// beside the program, unless a test installed another.
std::shared_ptr<Backend> backend();
void setBackend(std::shared_ptr<Backend> backend);

}  // namespace vessora::keychain
