#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "servers/server_record.h"

namespace vessora {

// One row of the server list: a country, a city inside a country, or the
// notice that separates free countries from paid ones. A plain row with no
// flag set is the empty row handed out for an index out of range.
class ServerListRecord {
 public:
  enum class Order { defaultOrder, nameASC, nameDESC, latencyASC, latencyDESC };

  ServerListRecord() = default;
  virtual ~ServerListRecord() = default;

  virtual std::string description() const { return "ServerListRecord"; }

  bool isCountry = false;
  bool isCity = false;
  bool isNotification = false;
};

class ServerListCountryRecord;

class ServerListCityRecord final : public ServerListRecord {
 public:
  // Declaration order is the comparison order: `high` is the fastest.
  enum class LatencyType { low, medium, high };

  // The record is shared with the list it came from, which it keeps.
  explicit ServerListCityRecord(std::shared_ptr<const ServerRecord> record);

  const ServerRecord& serverRecord() const { return *record_; }
  const std::string& city() const { return record_->city; }
  bool isFreemium() const { return record_->group == Server::Group::freemium; }
  // Read from the server at the call; not yet measured counts as fast, no
  // answer as slow.
  LatencyType latency() const;
  std::string description() const override;

  std::weak_ptr<ServerListCountryRecord> country;

 private:
  std::shared_ptr<const ServerRecord> record_;
};

class ServerListCountryRecord final : public ServerListRecord {
 public:
  ServerListCountryRecord(std::string country, std::string code, bool isFreemium);

  // The fastest city's class ascending, the slowest descending; none
  // without cities.
  std::optional<ServerListCityRecord::LatencyType> representativeLatency(bool ascending) const;
  std::string description() const override;

  std::string country;
  std::string code;
  std::string flag;  // the image name; always the code
  bool isFreemium;
  std::vector<std::shared_ptr<ServerListCityRecord>> cities;
  bool isExpanded = false;
};

class ServerListNotificationRecord final : public ServerListRecord {
 public:
  explicit ServerListNotificationRecord(std::string notification);
  std::string description() const override;

  std::string notification;
};

const char* latencyName(ServerListCityRecord::LatencyType latency);

}  // namespace vessora
