#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/async/emitter.h"
#include "platform/net/interface_statistics.h"

namespace vessora {

namespace dispatch {
class Timer;
}

// The byte counters of the machine's interfaces, one record per interface
// name, kept and updated in place so that followers keep their
// subscriptions across refreshes. Main thread only.
class InterfaceAddress : public std::enable_shared_from_this<InterfaceAddress> {
 public:
  // What a record held at one refresh.
  struct Counters {
    std::string name;
    std::uint64_t received = 0;
    std::uint64_t sent = 0;
  };

  class Record {
   public:
    Record(std::string name, std::uint64_t received, std::uint64_t sent)
        : name(std::move(name)), received(received), sent(sent) {}

    const std::string name;
    std::uint64_t received;
    std::uint64_t sent;
    Counters counters() const { return {name, received, sent}; }

    // The record's counters, after each refresh that found its interface.
    // Values, not the record: the emitter keeps its last value. Fires on the
    // main queue.
    Emitter<Counters> statistic;
  };
  using RecordPtr = std::shared_ptr<Record>;
  using Reader = std::function<std::vector<net::InterfaceStatistics>()>;

  static constexpr double refreshInterval = 3.0;

  static const std::shared_ptr<InterfaceAddress>& shared();
  explicit InterfaceAddress(Reader reader = net::readInterfaceStatistics);
  ~InterfaceAddress();

  // New records for the interfaces as they are now.
  std::vector<RecordPtr> scan() const;
  // Scans first when nothing is known yet; never rescans a populated list.
  RecordPtr record(const std::string& name);
  // Updates the known records (each then emits, later, on the main queue)
  // and returns the records of interfaces seen for the first time. Records
  // of interfaces that went away keep their last counters.
  std::vector<RecordPtr> refresh();
  // Starts the repeating refresh unless it runs already; it runs for as
  // long as this object lives.
  void startRefreshing();
  bool isRefreshing() const { return scheduler_ != nullptr; }

 private:
  Reader reader_;
  std::vector<RecordPtr> records_;
  std::shared_ptr<dispatch::Timer> scheduler_;
};

}  // namespace vessora
