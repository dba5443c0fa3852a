#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/result.h"

struct sqlite3;

namespace vessora::telemetry {

struct EventStoreError {
  std::string detail;
  std::string description() const { return "event store: " + detail; }
  friend bool operator==(const EventStoreError&, const EventStoreError&) { return true; }
};

// The tracker's queue: event payloads in an SQLite file (0600), kept across
// launches until removed. Safe from any thread; calls are serialised.
class EventStore {
 public:
  struct Entry {
    std::int64_t id;
    std::string payload;
  };

  static Result<std::shared_ptr<EventStore>> open(const std::filesystem::path& file);
  ~EventStore();
  EventStore(const EventStore&) = delete;
  EventStore& operator=(const EventStore&) = delete;

  Result<std::int64_t> add(const std::string& payload);
  // Oldest first.
  std::vector<Entry> oldest(std::size_t limit) const;
  void remove(std::int64_t id);
  std::size_t count() const;

 private:
  explicit EventStore(sqlite3* db) : db_(db) {}
  sqlite3* db_;
};

}  // namespace vessora::telemetry
