/*
 * Reads the system's interface counters through a replaceable reader and copies them into
 * long-lived records that followers subscribe to. A lookup fills the list on first use; after
 * that, refresh, called directly or by the repeating timer, updates it. Values change at once,
 * while followers hear of them from a later main queue block.
 */
#include "vpn/traffic/interface_address.h"

#include <algorithm>

#include "platform/dispatch/queue.h"
#include "platform/dispatch/thread_check.h"
#include "platform/dispatch/timer.h"

namespace vessora {

const std::shared_ptr<InterfaceAddress>& InterfaceAddress::shared() {
  static const auto instance = std::make_shared<InterfaceAddress>();
  return instance;
}

InterfaceAddress::InterfaceAddress(Reader reader) : reader_(std::move(reader)) {}

InterfaceAddress::~InterfaceAddress() {
  if (scheduler_) scheduler_->invalidate();
}

std::vector<InterfaceAddress::RecordPtr> InterfaceAddress::scan() const {
  std::vector<RecordPtr> records;
  for (const auto& entry : reader_()) {
    records.push_back(std::make_shared<Record>(entry.name, entry.received, entry.sent));
  }
  return records;
}

InterfaceAddress::RecordPtr InterfaceAddress::record(const std::string& name) {
  if (records_.empty()) records_ = scan();
  const auto found = std::ranges::find_if(records_, [&](const RecordPtr& r) { return r->name == name; });
  return found == records_.end() ? nullptr : *found;
}

std::vector<InterfaceAddress::RecordPtr> InterfaceAddress::refresh() {
  VESSORA_ASSERT_MAIN_QUEUE();
  std::vector<RecordPtr> added;
  for (auto& scanned : scan()) {
    const auto known = std::ranges::find_if(records_, [&](const RecordPtr& r) { return r->name == scanned->name; });
    if (known == records_.end()) {
      added.push_back(std::move(scanned));
      // The new record was moved out and known points past the end, so the copying below must not
      // run. New records do not emit in this pass.
      continue;
    }
    (*known)->received = scanned->received;
    (*known)->sent = scanned->sent;
    // Deferred, so followers run after records_ is complete. The counters are read when the block
    // runs, so they can be newer than this refresh.
    dispatch::Queue::main().async([weak = std::weak_ptr<Record>(*known)] {
      if (auto record = weak.lock()) record->statistic.emit(record->counters());
    });
  }
  records_.insert(records_.end(), added.begin(), added.end());
  return added;
}

void InterfaceAddress::startRefreshing() {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (scheduler_) return;
  // The callback holds a weak pointer; a strong one would keep this object alive and the timer
  // running with it.
  scheduler_ = dispatch::Timer::scheduled(dispatch::seconds(refreshInterval), true,
                                          [weak = weak_from_this()](dispatch::Timer& timer) {
                                            if (auto self = weak.lock()) {
                                              self->refresh();
                                            } else {
                                              timer.invalidate();
                                            }
                                          });
}

}  // namespace vessora
